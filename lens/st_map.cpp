#include "st_map.h"

#include "parallel_rows.h"

namespace lens {

st_value st_map_pixel(const lens_model &lens, direction dir, overscan o, int column, int row) {
  const int W = lens.desc().width, H = lens.desc().height;
  if (dir == direction::redistort) {
    const float x = static_cast<float>(column) + 0.5f;
    const float y = static_cast<float>(row) + 0.5f;
    const forward_result r = lens.undistort_point(x, y);
    const bool valid = r.bent && !lens.beyond_fold(image_point{x, y});
    return st_value{s_of(r.undistorted.x, W, o), t_of(r.undistorted.y, H, o), valid ? 1.0f : 0.0f};
  }
  const inverse_result r = lens.distort_point(image_point{column + 0.5, row + 0.5});
  return st_value{s_of(r.distorted.x, W, o), t_of(r.distorted.y, H, o), r.ok ? 1.0f : 0.0f};
}

namespace {

// The forward mapping over one row, in a loop the compiler vectorises: the
// same inline arithmetic as the per-point form, no branch in the body.
void redistort_row(const lens_model &lens, overscan o, int row, float *s, float *t, float *a) {
  const int W = lens.desc().width, H = lens.desc().height;
  const float y = static_cast<float>(row) + 0.5f;
  for (int i = 0; i < W; ++i) {
    const forward_result r = lens.undistort_point(static_cast<float>(i) + 0.5f, y);
    s[i] = s_of(r.undistorted.x, W, o);
    t[i] = t_of(r.undistorted.y, H, o);
    a[i] = r.bent ? 1.0f : 0.0f;
  }
  // Then the fold, only where the lens may fold inside the frame.
  if (lens.frame_fold_free()) return;
  for (int i = 0; i < W; ++i)
    if (a[i] != 0 && lens.beyond_fold(image_point{static_cast<float>(i) + 0.5f, y})) a[i] = 0;
}

void undistort_row(const lens_model &lens, overscan o, int row, float *s, float *t, float *a) {
  const int W = lens.desc().width, H = lens.desc().height;
  for (int i = 0; i < W; ++i) {
    const inverse_result r = lens.distort_point(image_point{i + 0.5, row + 0.5});
    s[i] = s_of(r.distorted.x, W, o);
    t[i] = t_of(r.distorted.y, H, o);
    a[i] = r.ok ? 1.0f : 0.0f;
  }
}

}  // namespace

void st_map_rows(const lens_model &lens, direction dir, overscan o, int begin, int end, float *s,
                 float *t, float *a) {
  const size_t W = static_cast<size_t>(lens.desc().width);
  for (int row = begin; row < end; ++row) {
    const size_t at = static_cast<size_t>(row - begin) * W;
    if (dir == direction::redistort)
      redistort_row(lens, o, row, s + at, t + at, a + at);
    else
      undistort_row(lens, o, row, s + at, t + at, a + at);
  }
}

st_planes st_map(const lens_model &lens, direction dir, overscan o, int threads) {
  st_planes planes;
  planes.width = lens.desc().width > 0 ? lens.desc().width : 0;
  planes.height = lens.desc().height > 0 ? lens.desc().height : 0;
  const size_t n = static_cast<size_t>(planes.width) * static_cast<size_t>(planes.height);
  planes.s.resize(n);
  planes.t.resize(n);
  planes.a.resize(n);
  if (n == 0) return planes;
  const size_t W = static_cast<size_t>(planes.width);
  parallel_rows(threads, planes.height, [&](int begin, int end) {
    const size_t at = static_cast<size_t>(begin) * W;
    st_map_rows(lens, dir, o, begin, end, &planes.s[at], &planes.t[at], &planes.a[at]);
  });
  return planes;
}

}  // namespace lens
