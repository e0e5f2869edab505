// The camera's eye ray through a raster position: the one formula that the
// reference host's render and the lens library's maps both use, so that a map
// is the render's lens to the bit. It lives here, below both, because neither
// may see the other (the reference host never sees the model, the lens
// library never sees the host).
//
// Single precision, each operation rounded in the order written: includers
// build with the exact-float options (cmake/exact_float.cmake), which every
// target that includes this has. A change here moves the bits of rays, maps
// and every exactness suite with them; tests/base/camera_ray_test.cpp pins it.
#pragma once

#include <math.h>

namespace base {

// A direction in camera space: -z forward, x with the film width, y with the
// film height (up).
struct eye_direction {
  float x, y, z;
};

// The image window on the film, centred on the axis: width and height in
// pixels, the film width (aperture) and height in the focal's unit.
struct film_window {
  float width, height;
  float aperture, film_height;
};

// The film height of a camera: aperture over aspect.
inline float film_height_of(float aperture, float aspect) { return aperture / aspect; }

// The film position of raster x (from the left edge) and raster y (from the
// top edge): a row or a column of pixels shares one.
inline float film_x(const film_window &w, float raster_x) {
  return (raster_x / w.width - 0.5f) * w.aperture;
}
inline float film_y(const film_window &w, float raster_y) {
  return (0.5f - raster_y / w.height) * w.film_height;
}

// The unit eye direction through film position (X, Y): each component
// divided by the norm (not multiplied by its inverse, which rounds twice).
inline eye_direction eye_direction_through(float X, float Y, float focal) {
  const float n = sqrtf(X * X + Y * Y + focal * focal);
  return eye_direction{X / n, Y / n, -focal / n};
}

}  // namespace base
