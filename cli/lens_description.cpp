#include "cli/lens_description.h"

#include "base/error.h"
#include "base/numbers.h"

namespace cli {

lens::description lens_description(const options &o, const std::string &command) {
  const refhost::session_description &s = o.session;
  lens::description d;
  d.width = s.width;
  d.height = s.height;
  d.cam.focal = s.focal;
  d.cam.aperture = s.aperture;
  if (s.aspect) {
    // The lens library reads 0 as "the image's"; the shader makes no lens.
    if (!(*s.aspect > 0))
      throw base::error("--aspect: " + command + " needs an aspect greater than 0");
    d.cam.aspect = *s.aspect;
  }
  d.cam.x_offset = s.x_offset;
  d.cam.y_offset = s.y_offset;
  // In order, as the reference host applies them to the block: the last wins.
  for (const auto &p : s.params) {
    float *target = p.first == "distortion"    ? &d.lens.distortion
                    : p.first == "squeeze"     ? &d.lens.squeeze
                    : p.first == "curvature_x" ? &d.lens.curvature_x
                    : p.first == "curvature_y" ? &d.lens.curvature_y
                    : p.first == "quartic"     ? &d.lens.quartic
                                               : nullptr;
    if (!target)
      throw base::error("--param " + p.first + ": " + command +
                        " takes only the lens's parameters (distortion, squeeze, "
                        "curvature_x, curvature_y, quartic)");
    *target = base::parse_float(p.second, "parameter " + p.first);
  }
  return d;
}

}  // namespace cli
