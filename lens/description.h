// What a lens is, as the lens library is given it: the camera, the shader's
// five scalar parameters and the image they are seen through.
#pragma once

#include <optional>

namespace lens {

// A camera's film aspect, or none (the image's). A whole number cannot be
// given: 0 once meant "the image's", and {} now says so.
struct film_aspect : std::optional<float> {
  film_aspect() = default;
  film_aspect(std::nullopt_t) {}
  film_aspect(float value) : std::optional<float>(value) {}
  film_aspect(const std::optional<float> &value) : std::optional<float>(value) {}
  film_aspect(int) = delete;
};

// The camera as the shader reads it. Lengths in one unit (millimetres,
// usually): aperture is the film width, the offsets move the distortion centre
// on the film.
struct camera {
  float focal = 35;
  float aperture = 36;
  // Film width over height; none: the image's width over height. A value
  // given is the value used, 0 included (which makes no lens).
  film_aspect aspect;
  float x_offset = 0;
  float y_offset = 0;
};

// The shader's five scalar parameters, at the shader's defaults.
struct parameters {
  float distortion = 0;
  float squeeze = 1;
  float curvature_x = 0;
  float curvature_y = 0;
  float quartic = 0;
};

struct description {
  camera cam;
  parameters params;
  int width = 1920;  // image size in pixels
  int height = 1080;
};

// The aspect in effect: the camera's, or the image's width over height in
// single precision, as the reference host computes it.
inline float effective_aspect(const description &d) {
  if (d.cam.aspect) return *d.cam.aspect;
  return static_cast<float>(d.width) / static_cast<float>(d.height);
}

}  // namespace lens
