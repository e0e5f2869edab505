/*
 * Gives the render tests their shared path through the module. A test takes a request from the
 * defaults, changes what it needs and renders it in-process, with the chart sized to the prepared
 * camera's frame; a PNG can be read back for comparison with such a render. Warnings from
 * preparing are collected but not reported.
 */
#include "tests/refhost/render_fixture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdio.h>

#include "refhost/chart.h"
#include "refhost/session.h"
#include "refhost/setup.h"

namespace refhost_test {

render_request render_options(int width, int height) {
  render_request o;
  o.module_path = QLB_MODULE_PATH;
  o.declaration_path = QLB_DECLARATION;
  o.width = width;
  o.height = height;
  o.threads = 4;
  return o;
}

refhost::rgb_image render(const render_request &o) {
  std::vector<std::string> warnings;
  refhost::lens_setup setup = refhost::prepare(o, &warnings);
  const refhost::chart scene =
      refhost::chart::filling_frame(setup.camera.focal, setup.camera.aperture, setup.camera.aspect);
  return refhost::render_chart(setup, scene, o.samples);
}

refhost::rgb_image read_png(const std::string &path) {
  refhost::rgb_image image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    ADD_FAILURE() << path << ": " << png.message;
    return image;
  }
  // Checked before the next line overwrites it: libpng would otherwise convert another format to
  // RGB silently.
  EXPECT_EQ(png.format, static_cast<png_uint_32>(PNG_FORMAT_RGB)) << "not 8-bit RGB";
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  // The size macro depends on the format, so this must follow its assignment.
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << png.message;
    return {};
  }
  return image;
}

}  // namespace refhost_test
