// Images for the warp tests, made and measured through OpenImageIO: a plate
// with photographic detail, and the measures a round trip is judged by.
#pragma once

#include <OpenImageIO/imagebuf.h>

#include <string>
#include <vector>

#include "tests/refhost/run_tool.h"

namespace plates_test {

// Fine detail at many scales (value noise in octaves, as film grain and
// foliage give), a few hard edges, colour: R, G, B and A = 1, float.
OIIO::ImageBuf photographic_plate(int width, int height, unsigned seed = 1);

// Writes the image (its spec as it is, or as `type`); throws on failure.
void write_image(const OIIO::ImageBuf &image, const std::string &path,
                 OIIO::TypeDesc type = OIIO::TypeDesc::FLOAT);

// The file's first subimage, as float; an empty buffer when unreadable.
OIIO::ImageBuf read_image(const std::string &path);

// Mean absolute difference of channels [0, channels) over the pixels of `a`
// in [x0, x1) x [y0, y1), against b's pixel (x + dx, y + dy).
double mean_difference(const OIIO::ImageBuf &a, const OIIO::ImageBuf &b, int channels, int x0,
                       int y0, int x1, int y1, int dx = 0, int dy = 0);

// The smallest value of a channel over an image's data window.
float smallest(const OIIO::ImageBuf &image, int channel);

// Runs oiiotool with these arguments; its exit status and output.
refhost_test::tool_run run_oiiotool(const std::vector<std::string> &args);

}  // namespace plates_test
