// Rays of a lens rendered from many threads released at one moment, and the
// directions the host must see for them; the module, the host and their
// helpers from tests/support.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "tests/support/expect.h"
#include "tests/support/loaded_module.h"

namespace rel {

inline unsigned render_thread_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 16 ? cores : 16;
}

// An internal-space eye direction through pixel i of a w×h grid that covers
// the film of camera (rays inside the frame).
inline miVector pixel_dir(const miCamera &camera, int i, int w, int h) {
  const float px = (float(i % w) + 0.5f) / float(w) * 2.0f - 1.0f;
  const float py = (float((i / w) % h) + 0.5f) / float(h) * 2.0f - 1.0f;
  const float half_w = camera.aperture * 0.5f / camera.focal;
  const float half_h = half_w / camera.aspect;
  return miVector{px * half_w, py * half_h, -1.0f};
}

// Runs body(thread_index) on count threads that all start at one moment;
// returns once all have finished.
inline void run_at_once(unsigned count, const std::function<void(unsigned)> &body) {
  std::atomic<unsigned> waiting{count};
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (unsigned t = 0; t < count; ++t)
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) std::this_thread::yield();
      body(t);
    });
  for (std::thread &t : threads) t.join();
}

}  // namespace rel
