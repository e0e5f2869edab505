// The lensbend commands: each parses nothing, calls the libraries and
// reports; each returns the exit status or throws an error for main to print.
#pragma once

#include "cli/command_line.h"

namespace cli {

// The lens chart rendered through the loaded shader, written as a PNG.
int run_render(const options &o);

// Directions from a file or standard input traced through the loaded shader;
// the directions the renderer was asked to trace printed one a line.
int run_trace(const options &o);

// The lens as an ST-map in OpenEXR, through the lens library: one file, or
// one per frame of a table. Without OpenEXR in the build, an error saying so.
int run_map(const options &o);

// The exit status of `info --fail-on-fold` for a lens that folds inside the
// frame (bad input is 2).
constexpr int fold_exit_status = 3;

// The lens report (overscan, crop, fold, displacement) from the lens
// library, as text or JSON, and its picture when asked.
int run_info(const options &o);

// The exit status of `fit --fail-above PX` for a residual above PX.
constexpr int fit_exit_status = 3;

// This model's nearest lens to another tool's (an ST-map, an OpenCV
// calibration, pairs of points), solved and measured; without Ceres in the
// build, an error saying so.
int run_fit(const options &o);

// The lens from photos of a lens grid (or corners found elsewhere): the
// values named by --solve with each view's pose, the reprojection error said,
// the lens file written with -o. Without Ceres, OpenCV and OpenImageIO in the
// build, an error saying so.
int run_calibrate(const options &o);

// Flushes standard output, as a command does before it writes to standard
// error, so that the two keep their order; the first failure is kept for
// main, which reports it when the command ends (exit status 2).
void flush_standard_output();

// Images through the lens (undistorted to a canvas that keeps the whole
// plate, or redistorted back), one or a sequence, through OpenImageIO.
// In lensbend-warp alone (cli/warp_main.cpp).
int run_warp(const options &o);

// lensbend warp: runs lensbend-warp, beside lensbend, with the same
// arguments; returns only to throw base::error (no such program, or a build
// without OpenImageIO, which the error says).
int launch_warp(int argc, char **argv);

// This release, then the version of the shader that lensbend loads by
// default, as the module reports it.
int run_version(const options &o);

}  // namespace cli
