/*
 * Describes an ST-map as an image ready for the EXR writer: channels that point into the caller's
 * planes, plus attributes recording the lens and the settings behind the map. No pixels are
 * computed or written here.
 */
#include "files/st_map_file.h"

namespace files {

const char *direction_name(lens::direction dir) {
  return dir == lens::direction::undistort ? "undistort" : "redistort";
}

exr_image st_map_exr(const lens::st_planes &p, const lens::description &d, const st_map_file &how) {
  // Checked first, so an unsuitable compression throws before any of the image is built.
  check_map_compression(how.compression, "compression");
  exr_image image;
  image.width = p.width;
  image.height = p.height;
  image.channels = {{"R", p.s.data()}, {"G", p.t.data()}, {"A", p.a.data()}};
  image.compression = how.compression;
  image.threads = how.threads;
  image.rows_done = how.rows_done;
  // The longer convention text applies only to an undistort map with overscan on either axis,
  // where the canvas is larger than the plate that s and t are measured against. Overscan is
  // written as "x,y", so 16 and 8 give "16,8", and "0,0" is written too.
  image.strings = {
      {"lensbend.version", std::string("lensbend ") + QLB_VERSION},
      {"lensbend.direction", direction_name(how.dir)},
      {"lensbend.convention",
       how.dir == lens::direction::undistort && (how.over.x || how.over.y)
           ? "the undistorted canvas, the W x H frame grown by lensbend.overscan on each side; "
             "s = x / W, t = y / H of the W x H plate from the bottom-left corner; A = 0: flagged"
           : "s = x / W, t = y / H from the bottom-left corner; A = 0: flagged"},
      {"lensbend.overscan", std::to_string(how.over.x) + "," + std::to_string(how.over.y)}};
  // Written only for an animated lens, so frame 0 of an animation differs from a still.
  if (how.animated) image.strings.push_back({"lensbend.frame", std::to_string(how.frame)});
  // The aspect is the effective one, derived from the whole description; the other values are
  // stored as the description holds them.
  image.floats = {{"lensbend.focal", d.cam.focal},
                  {"lensbend.aperture", d.cam.aperture},
                  {"lensbend.aspect", lens::effective_aspect(d)},
                  {"lensbend.x_offset", d.cam.x_offset},
                  {"lensbend.y_offset", d.cam.y_offset},
                  {"lensbend.distortion", d.params.distortion},
                  {"lensbend.squeeze", d.params.squeeze},
                  {"lensbend.curvature_x", d.params.curvature_x},
                  {"lensbend.curvature_y", d.params.curvature_y},
                  {"lensbend.quartic", d.params.quartic}};
  return image;
}

}  // namespace files
