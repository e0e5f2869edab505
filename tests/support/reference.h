// An independent single-precision reference of the lens model, for tests:
// the coefficient set, the bent direction, and the direction the module hands
// the renderer.
//
// Each float operation is done in double and rounded to float: for one +, -,
// *, / or sqrt of floats, double holds the exact result closely enough that
// this rounding gives the correctly rounded float, whatever the compiler does
// with float arithmetic. Build with contraction off all the same.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace reference {

inline float r(double x) { return static_cast<float>(x); }
inline float add(float a, float b) { return r(double(a) + double(b)); }
inline float sub(float a, float b) { return r(double(a) - double(b)); }
inline float mul(float a, float b) { return r(double(a) * double(b)); }
inline float div(float a, float b) { return r(double(a) / double(b)); }
inline float root(float a) { return r(sqrt(double(a))); }

inline uint32_t bits(float f) {
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  return b;
}
inline float from_bits(uint32_t b) {
  float f;
  memcpy(&f, &b, sizeof f);
  return f;
}

struct camera {
  float focal, aperture, aspect, x_offset, y_offset;
};
struct lens {
  float distortion, squeeze, curvature_x, curvature_y, quartic;
};
struct vec3 {
  float x, y, z;
};

// The eye direction of the reference host's render (and of the lens
// library's maps) through raster position (x, y) of a width x height image,
// the image window centred on the film: film position, then the direction
// divided by its norm.
inline vec3 eye_ray(const camera &c, float width, float height, float x, float y) {
  const float X = mul(sub(div(x, width), 0.5f), c.aperture);
  const float Y = mul(sub(0.5f, div(y, height)), div(c.aperture, c.aspect));
  const float n = root(add(add(mul(X, X), mul(Y, Y)), mul(c.focal, c.focal)));
  return vec3{div(X, n), div(Y, n), div(-c.focal, n)};
}

struct set {
  float nox, noy, nfw, nfh, thx, thy;
  float cx[5];  // u², v², u⁴, u²v², v⁴
  float cy[5];
};

inline set coefficients(const camera &c, const lens &l) {
  const float F = c.focal, A = c.aperture, R = c.aspect;
  const float k = l.distortion, s = l.squeeze, q = l.quartic;
  set out;
  const float H = div(A, R);
  const float D = mul(root(add(mul(H, H), mul(A, A))), 0.5f);
  out.nox = div(c.x_offset, D);
  out.nfw = div(A, D);
  out.nfh = div(H, D);
  out.noy = div(c.y_offset, D);
  out.thx = div(mul(A, 0.5f), F);
  out.thy = div(div(A, mul(R, 2.0f)), F);
  out.cx[0] = div(k, s);
  out.cx[1] = div(add(l.curvature_x, k), s);
  out.cx[2] = div(q, s);
  out.cx[3] = div(mul(q, 2.0f), s);
  out.cx[4] = div(q, s);
  out.cy[0] = add(l.curvature_y, k);
  out.cy[1] = k;
  out.cy[2] = q;
  out.cy[3] = mul(q, 2.0f);
  out.cy[4] = q;
  return out;
}

inline float polynomial(float uu, float vv, const float t[5]) {
  float p = add(mul(uu, t[0]), 1.0f);
  p = add(p, mul(vv, t[1]));
  p = add(p, mul(mul(uu, uu), t[2]));
  p = add(p, mul(mul(uu, t[3]), vv));
  p = add(p, mul(mul(vv, vv), t[4]));
  return p;
}

// The bent camera-space direction for a camera-space direction d.
inline vec3 bend(const set &c, const vec3 &d) {
  const float u = sub(mul(mul(div(-div(d.x, d.z), c.thx), c.nfw), 0.5f), c.nox);
  const float v = sub(mul(mul(div(-div(d.y, d.z), c.thy), c.nfh), 0.5f), c.noy);
  const float uu = mul(u, u), vv = mul(v, v);
  const float px = polynomial(uu, vv, c.cx);
  const float py = polynomial(uu, vv, c.cy);
  const float x = mul(div(mul(add(mul(px, u), c.nox), 2.0f), c.nfw), c.thx);
  const float y = mul(div(mul(add(mul(py, v), c.noy), 2.0f), c.nfh), c.thy);
  const float n = root(add(add(mul(y, y), mul(x, x)), 1.0f));
  const float f = div(1.0f, n);
  return vec3{mul(x, f), mul(y, f), -f};
}

// Finite and not zero: a direction the renderer may be handed.
inline bool usable(const vec3 &v) {
  const uint32_t c[3] = {bits(v.x), bits(v.y), bits(v.z)};
  bool nonzero = false;
  for (uint32_t b : c) {
    if ((b & 0x7f800000u) == 0x7f800000u) return false;
    if (b & 0x7fffffffu) nonzero = true;
  }
  return nonzero;
}

// The camera-space direction the module traces for camera-space eye
// direction d: the bent one, or d itself, as received, when no usable bent
// direction comes out of the lens (a ray in the film plane, a squeeze, focal
// or aspect of 0, non-finite input, tangents that overflow).
inline vec3 traced(const set &c, const vec3 &d) {
  const vec3 bent = bend(c, d);
  return usable(bent) ? bent : d;
}

}  // namespace reference
