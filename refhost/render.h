// Rendering the chart through the shader: eye rays through pixel centres
// (jittered when there are several samples), from the camera's focal length,
// aperture and aspect. The offsets move only the distortion centre, which
// is the module's business; the image window stays centred on the axis.
#pragma once

#include <stdint.h>

#include <atomic>
#include <vector>

#include "refhost/chart.h"
#include "refhost/host_world.h"
#include "refhost/session.h"
#include "refhost/setup.h"

namespace refhost {

struct render_settings {
  int width = 1920, height = 1080;
  int samples = 1;
  int threads = 1;  // 0: every core
  // When given, counted up as each row is finished, for a progress display.
  std::atomic<int> *rows_done = nullptr;
  // When given, set to the number of threads that rendered (fewer than
  // asked when the system refused some).
  int *threads_used = nullptr;
};

// 8-bit RGB, rows top to bottom.
struct rgb_image {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// A world whose mi_trace_eye shades the chart. With split, tag 1 is the split
// shader: on left of the frame's middle, off right of it.
host_world chart_world(const camera_rotation &rotation, const chart &scene, bool split, int width);

// The tag of the split shader in a world made with split.
constexpr int32_t split_shader_tag = 1;

// Every pixel through instance 0. The same settings give the same bytes
// whatever the number of threads.
rgb_image render_image(const host_session &session, const miCamera &camera,
                       const render_settings &settings);

// A whole render of a prepared setup: one session of its instance, the chart
// given (chart::filling_frame of the camera, unless the frame is grown for
// overscan), the setup's size and threads. Puts the time of the rays alone,
// without initialisation, in *seconds when given, and counts finished rows in
// *rows_done when given.
rgb_image render_chart(const lens_setup &setup, const chart &scene, int samples,
                       double *seconds = nullptr, std::atomic<int> *rows_done = nullptr,
                       int *threads_used = nullptr);

}  // namespace refhost
