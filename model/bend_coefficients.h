// The coefficient set: everything in the distortion model that depends only on
// the camera and the five scalar parameters, worked out once per instance.
#pragma once

namespace model {

// Lengths on the film are in units of half the film diagonal; tangents are
// film lengths over the focal length.
struct bend_coefficients {
  float norm_offset_x;  // distortion centre, half-diagonals
  float norm_offset_y;
  float norm_film_width;  // film size, half-diagonals
  float norm_film_height;
  float tan_half_x;  // half film width over focal length
  float tan_half_y;  // half film height over focal length
  float cx_xx;       // horizontal polynomial: u², v², u⁴, u²v², v⁴
  float cx_yy;
  float cx_xxxx;
  float cx_xxyy;
  float cx_yyyy;
  float cy_xx;  // vertical polynomial, same terms
  float cy_yy;
  float cy_xxxx;
  float cy_xxyy;
  float cy_yyyy;
};

static_assert(sizeof(bend_coefficients) == 16 * sizeof(float), "sixteen packed floats");

}  // namespace model
