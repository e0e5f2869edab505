// Where a tracked point of the plate lies in the undistorted image, and back:
// prints both in hex, so that the caller can compare them with lensbend's
// own library bit for bit.
#include <qulensbend/lens/lens_model.h>
#include <qulensbend/lens/st_map.h>
#include <stdio.h>

int main() {
  lens::description d;
  d.width = 640;
  d.height = 360;
  d.params.distortion = 0.1f;
  d.params.quartic = -0.02f;
  const lens::lens_model lens(d);
  const lens::forward_result f = lens.undistort_point(100.5f, 40.5f);
  const lens::inverse_result i = lens.distort_point(f.undistorted);
  const lens::st_planes map = lens::st_map(lens, lens::direction::redistort);
  printf("%a %a %d %a %a %d %a\n", f.undistorted.x, f.undistorted.y, f.bent, i.distorted.x,
         i.distorted.y, i.ok, static_cast<double>(map.s[40 * 640 + 100]));
  return f.bent && i.ok ? 0 : 1;
}
