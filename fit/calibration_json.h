// A calibration as JSON: a lens file (camera, lens, width, height, as
// lens files are read) with the figures of the solve beside it, the same
// for lensbend calibrate --json and -o, and Python's calibrate report.
#pragma once

#include <string>

#include "fit/calibrate.h"

namespace fit {

// camera, lens, width, height, solved, rms_px, max_px, max_at {image, i, j,
// x, y}, views [{image, corners, rms_px, max_px}], coverage {area, radius}.
// The lens file's part by lens::lens_file_json (the aspect only when given);
// positions in the maps' convention (origin bottom-left); text the same in
// every locale.
std::string calibration_json(const calibration &c, const calibration_unknowns &u);

}  // namespace fit
