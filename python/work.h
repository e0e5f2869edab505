// What the Python module computes, on plain arrays: every point and every row
// in C++, spread over threads by the lens library's one parallel driver. The
// binding checks its arguments (arguments.h), allocates the result arrays and
// calls these with the interpreter's lock released.
#pragma once

#include <stddef.h>

#include "lens/lens_model.h"
#include "lens/st_map.h"

namespace qlb_python {

// forward: n distorted (x, y) pairs to the undistorted points they show.
// Each coordinate is rounded once, to nearest, to single precision: the
// shader's raster positions are floats (pixel centres i + 0.5 are exact
// below 2^23). Where the shader passes a ray through unbent, so does this.
// in and out may be the same array. [thread-safe]
void undistort_points(const lens::lens_model &lens, const double *in, size_t n, double *out,
                      int threads);

// inverse: n undistorted (x, y) pairs to the distorted points that show them;
// ok[i] false (and the point NaN, so that it cannot be used by mistake) where
// the inverse did not converge or the point lies beyond a fold.
// [thread-safe]
void distort_points(const lens::lens_model &lens, const double *in, size_t n, double *out, bool *ok,
                    int threads);

// The ST-map as height x width x 3 floats (s, t, a interleaved, row 0 the top
// row), bit for bit the lens library's planes. Returns false when the scratch
// rows could not be allocated (out is then incomplete). [thread-safe]
bool stmap(const lens::lens_model &lens, lens::direction dir, lens::overscan o, float *out,
           int threads);

}  // namespace qlb_python
