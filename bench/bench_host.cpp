/*
 * Supplies the fixed inputs that benchmarks share; the setup and the directions are each built on
 * the first call and then returned by reference.
 */
#include "bench/bench_host.h"

#include <math.h>

namespace bench {

refhost::session_description bench_options() {
  refhost::session_description o;
  o.module_path = QLB_MODULE_PATH;
  o.declaration_path = QLB_DECLARATION;
  o.params = {{"distortion", "0.08"},
              {"squeeze", "1.2"},
              {"curvature_x", "0.01"},
              {"curvature_y", "-0.02"},
              {"quartic", "0.005"}};
  o.x_offset = 0.4f;
  o.y_offset = -0.3f;
  return o;
}

refhost::lens_setup &loaded_shader() {
  // A static's initializer runs once, even with concurrent first callers; if prepare throws, the
  // next call tries again. The warnings collected are dropped.
  static refhost::lens_setup setup = [] {
    std::vector<std::string> warnings;
    return refhost::prepare(bench_options(), &warnings);
  }();
  return setup;
}

const std::vector<miVector> &eye_directions() {
  static const std::vector<miVector> dirs = [] {
    std::vector<miVector> d;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        // Dividing by 31 puts the samples on the film's edges: x = 0 gives X = -18, x = 31 gives
        // 18, and y = 0 gives Y = 10.125.
        const float X = (x / 31.0f - 0.5f) * 36.0f, Y = (0.5f - y / 31.0f) * 20.25f;
        const float n = sqrtf(X * X + Y * Y + 35.0f * 35.0f);
        d.push_back({X / n, Y / n, -35.0f / n});
      }
    return d;
  }();
  return dirs;
}

}  // namespace bench
