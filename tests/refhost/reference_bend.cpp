/*
 * Computes the expected bent direction for one lens case. The eye direction is projected to a film
 * point measured in half diagonals from the offset centre, each axis is scaled by its own
 * polynomial, and the point is mapped back to a unit direction. Operations go through the small
 * helpers so that each one rounds to float separately; regrouping the nested calls can change the
 * last bits.
 */
#include "reference_bend.h"

#include <math.h>

namespace refhost_test {
namespace {

float add(float a, float b) { return static_cast<float>(static_cast<double>(a) + b); }
float sub(float a, float b) { return static_cast<float>(static_cast<double>(a) - b); }
float mul(float a, float b) { return static_cast<float>(static_cast<double>(a) * b); }
float div(float a, float b) { return static_cast<float>(static_cast<double>(a) / b); }
float root(float a) { return static_cast<float>(sqrt(static_cast<double>(a))); }

// The zero test matters when the length overflows: with x = 1e20 the square is infinite in float,
// f becomes 0 and every component ends up zero.
bool usable(const miVector &v) {
  return isfinite(v.x) && isfinite(v.y) && isfinite(v.z) && (v.x != 0 || v.y != 0 || v.z != 0);
}

}  // namespace

miVector reference_bend(const lens_case &c, const miVector &d) {
  const float H = div(c.A, c.R);
  // Half the film diagonal: A = 36 and R = 1.5 give H = 24 and D of about 21.63.
  const float D = mul(root(add(mul(H, H), mul(c.A, c.A))), 0.5f);
  const float nox = div(c.Ox, D), noy = div(c.Oy, D);
  const float nfw = div(c.A, D), nfh = div(H, D);
  const float thx = div(mul(c.A, 0.5f), c.F);
  const float thy = div(div(c.A, mul(c.R, 2.0f)), c.F);
  const float cx_xx = div(c.k, c.s), cx_yy = div(add(c.cx, c.k), c.s);
  const float cx_xxxx = div(c.q, c.s), cx_xxyy = div(mul(c.q, 2.0f), c.s);
  const float cx_yyyy = div(c.q, c.s);
  const float cy_xx = add(c.cy, c.k), cy_yy = c.k;
  const float cy_xxxx = c.q, cy_xxyy = mul(c.q, 2.0f), cy_yyyy = c.q;

  const float u = sub(mul(mul(div(-div(d.x, d.z), thx), nfw), 0.5f), nox);
  const float v = sub(mul(mul(div(-div(d.y, d.z), thy), nfh), 0.5f), noy);
  const float uu = mul(u, u), vv = mul(v, v);
  auto poly = [&](float xx, float yy, float xxxx, float xxyy, float yyyy) {
    float p = add(mul(uu, xx), 1.0f);
    p = add(p, mul(vv, yy));
    p = add(p, mul(mul(uu, uu), xxxx));
    p = add(p, mul(mul(uu, xxyy), vv));
    return add(p, mul(mul(vv, vv), yyyy));
  };
  const float px = poly(cx_xx, cx_yy, cx_xxxx, cx_xxyy, cx_yyyy);
  const float py = poly(cy_xx, cy_yy, cy_xxxx, cy_xxyy, cy_yyyy);
  // Inverts the projection above, adding back the offset it subtracted.
  const float x = mul(div(mul(add(mul(px, u), nox), 2.0f), nfw), thx);
  const float y = mul(div(mul(add(mul(py, v), noy), 2.0f), nfh), thy);
  const float n = root(add(add(mul(y, y), mul(x, x)), 1.0f));
  const float f = div(1.0f, n);
  const miVector bent{mul(x, f), mul(y, f), mul(f, -1.0f)};
  return usable(bent) ? bent : d;
}

}  // namespace refhost_test
