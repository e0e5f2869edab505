#include "lens/st_map.h"

#include "base/parallel.h"
#include "lens/st_map_kernel.h"
#include "lens/wider_vectors.h"

namespace lens {

st_axes::st_axes(const lens_model &lens, overscan o) {
  const double W = lens.desc().width, H = lens.desc().height;
  const double grown_w = W + 2.0 * o.x, grown_h = H + 2.0 * o.y;
  // s = (x + X) / (W + 2X), t = (H + Y - y) / (H + 2Y).
  s_from_x = {1 / grown_w, o.x / grown_w};
  t_from_y = {-1 / grown_h, (H + o.y) / grown_h};
  const axis_map &x = lens.x_from_tangent(), &y = lens.y_from_tangent();
  s_from_tangent = {x.scale / grown_w, (x.offset + o.x) / grown_w};
  t_from_tangent = {-y.scale / grown_h, (H + o.y - y.offset) / grown_h};
}

int map_width(const lens_model &lens, direction dir, overscan o) {
  const int W = lens.desc().width > 0 ? lens.desc().width : 0;
  return dir == direction::undistort && W > 0 ? W + 2 * o.x : W;
}

int map_height(const lens_model &lens, direction dir, overscan o) {
  const int H = lens.desc().height > 0 ? lens.desc().height : 0;
  return dir == direction::undistort && H > 0 ? H + 2 * o.y : H;
}

st_value st_map_pixel(const lens_model &lens, direction dir, overscan o, int column, int row) {
  if (dir == direction::undistort) {
    // The canvas's pixel (column, row) is the frame's (column - X, row - Y):
    // exact in double, so no overscan is bit for bit the frame's own map.
    const st_axes axes(lens, overscan{});
    const inverse_result r =
        lens.distort_point(image_point{(column - o.x) + 0.5, (row - o.y) + 0.5});
    return st_value{static_cast<float>(axes.s_from_x(r.distorted.x)),
                    static_cast<float>(axes.t_from_y(r.distorted.y)), r.ok ? 1.0f : 0.0f};
  }
  const st_axes axes(lens, o);
  const float x = static_cast<float>(column) + 0.5f;
  const float y = static_cast<float>(row) + 0.5f;
  st_value v = redistort_st(lens, axes, lens.film_x(x), lens.film_y(y), s_through(axes, x),
                            t_through(axes, y));
  if (v.a != 0 && lens.beyond_fold(image_point{x, y})) v.a = 0;
  return v;
}

namespace {

// The forward mapping over one row, vectorised by the compiler (with wider
// vectors where the processor has them); then the fold, only where the lens
// may fold inside the frame.
QLB_WIDER_VECTORS
void redistort_row(const lens_model &lens, const st_axes &axes, int row,
                   const float *__restrict film_x, const float *__restrict s_unbent,
                   float *__restrict s, float *__restrict t, float *__restrict a) {
  const int W = lens.desc().width;
  const float y = static_cast<float>(row) + 0.5f;
  const float film_y = lens.film_y(y), t_unbent = t_through(axes, y);
  // Two passes, the distorted film points held in s and t between them:
  // each pass is short enough for the processor to overlap many pixels,
  // where the whole chain of divisions would hold it to a few.
  for (int i = 0; i < W; ++i) {
    const model::film_point p = lens.distorted_film_through(film_x[i], film_y);
    s[i] = p.u;
    t[i] = p.v;
  }
  for (int i = 0; i < W; ++i) {
    const st_value v =
        redistort_st_from_film(lens, axes, model::film_point{s[i], t[i]}, s_unbent[i], t_unbent);
    s[i] = v.s;
    t[i] = v.t;
    a[i] = v.a;
  }
}

void fold_row(const lens_model &lens, int row, float *a) {
  if (lens.frame_fold_free()) return;
  const int W = lens.desc().width;
  const float y = static_cast<float>(row) + 0.5f;
  for (int i = 0; i < W; ++i)
    if (a[i] != 0 && lens.beyond_fold(image_point{static_cast<float>(i) + 0.5f, y})) a[i] = 0;
}

// One row of the canvas grown by o, its pixels the frame's shifted by (X, Y);
// s and t of the plate (axes without overscan).
void undistort_row(const lens_model &lens, const st_axes &axes, overscan o, int row, float *s,
                   float *t, float *a, std::vector<image_point> &points,
                   std::vector<inverse_result> &results) {
  const int W = static_cast<int>(points.size());
  for (int i = 0; i < W; ++i) points[i] = image_point{(i - o.x) + 0.5, (row - o.y) + 0.5};
  lens.distort_points(points.data(), W, results.data());
  for (int i = 0; i < W; ++i) {
    s[i] = static_cast<float>(axes.s_from_x(results[i].distorted.x));
    t[i] = static_cast<float>(axes.t_from_y(results[i].distorted.y));
    a[i] = results[i].ok ? 1.0f : 0.0f;
  }
}

}  // namespace

void st_map_rows(const lens_model &lens, direction dir, overscan o, int begin, int end, float *s,
                 float *t, float *a) {
  const st_axes axes(lens, dir == direction::undistort ? overscan{} : o);
  const size_t W = static_cast<size_t>(map_width(lens, dir, o));
  std::vector<image_point> points(dir == direction::undistort ? W : 0);
  std::vector<inverse_result> results(points.size());
  // The film x and own s of every column, shared by the rows.
  std::vector<float> film_x(dir == direction::redistort ? W : 0), s_unbent(film_x.size());
  for (size_t i = 0; i < film_x.size(); ++i) {
    film_x[i] = lens.film_x(static_cast<float>(i) + 0.5f);
    s_unbent[i] = s_through(axes, static_cast<float>(i) + 0.5f);
  }
  for (int row = begin; row < end; ++row) {
    const size_t at = static_cast<size_t>(row - begin) * W;
    if (dir == direction::redistort) {
      redistort_row(lens, axes, row, film_x.data(), s_unbent.data(), s + at, t + at, a + at);
      fold_row(lens, row, a + at);
    } else {
      undistort_row(lens, axes, o, row, s + at, t + at, a + at, points, results);
    }
  }
}

st_planes st_map(const lens_model &lens, direction dir, overscan o, int threads,
                 std::atomic<int> *rows_done) {
  st_planes planes;
  planes.width = map_width(lens, dir, o);
  planes.height = map_height(lens, dir, o);
  const size_t n = static_cast<size_t>(planes.width) * static_cast<size_t>(planes.height);
  planes.s.resize(n);
  planes.t.resize(n);
  planes.a.resize(n);
  if (n == 0) return planes;
  const size_t W = static_cast<size_t>(planes.width);
  base::parallel_rows(threads, planes.height, [&](int begin, int end) {
    const size_t at = static_cast<size_t>(begin) * W;
    st_map_rows(lens, dir, o, begin, end, &planes.s[at], &planes.t[at], &planes.a[at]);
    if (rows_done) rows_done->fetch_add(end - begin, std::memory_order_relaxed);
  });
  return planes;
}

}  // namespace lens
