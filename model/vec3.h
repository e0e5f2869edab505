// The model's own plain types: no renderer header is needed to use it.
#pragma once

namespace model {

// A direction in camera space: the camera looks along negative z, x pairs
// with the film width, y with the film height.
struct vec3 {
  float x, y, z;
};

// A point on the film, relative to the distortion centre, in units of half
// the film diagonal: u along the film width, v along the film height.
struct film_point {
  float u, v;
};

// The two polynomials' factors at a film point: the point moves to
// (px * u, py * v).
struct bend_factors {
  float px, py;
};

// Tangents of a ray in camera space: the ray through (x, y, -1).
struct tangents {
  float x, y;
};

}  // namespace model
