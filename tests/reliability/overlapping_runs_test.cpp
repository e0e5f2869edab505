// Renders that overlap in one process and share the module loaded once, as in
// a host application that keeps an interactive preview running while it
// starts a final render: each renderer opens the module itself (the same
// loaded image), begins and ends its own run, and the end of one frees
// nothing another may still read. Expected directions come from the
// independent reference, through the host's own conversions.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "tests/reliability/render_threads.h"

using namespace rel;
using namespace test_support;

namespace {

constexpr int grid_w = 32, grid_h = 24, grid_rays = grid_w * grid_h;
const miVector received{0.25f, -0.125f, -1.0f};

struct instance {
  miCamera camera;
  lens_block block;
  std::vector<miVector> expected;  // by grid ray
};

std::vector<miVector> reference_dirs(const miCamera &camera, const lens_block &b) {
  const reference::set set = reference::coefficients(
      {camera.focal, camera.aperture, camera.aspect, camera.x_offset, camera.y_offset},
      {b.distortion, b.squeeze, b.curvature_x, b.curvature_y, b.quartic});
  std::vector<miVector> dirs;
  for (int i = 0; i < grid_rays; ++i) {
    const miVector d = to_camera(pixel_dir(camera, i, grid_w, grid_h));
    dirs.push_back(from_camera(vec(reference::bend(set, ref(d)))));
  }
  return dirs;
}

instance make_instance(const miCamera &camera, const reference::lens &l) {
  instance in{camera, make_block(l), {}};
  in.expected = reference_dirs(in.camera, in.block);
  return in;
}

// True when grid ray i of the instance is traced once, bent to the bit.
bool traces_right(loaded_module &module, instance &in, int i) {
  eye_ray ray(in.camera);
  module.shoot(ray, in.block, pixel_dir(in.camera, i, grid_w, grid_h));
  return ray.host.traces() == 1 && same_bits(ray.host.traced_dir(), in.expected[size_t(i)]);
}

// A never-initialised block's ray goes as received only when there is no set
// at all: otherwise it is bent by the newest one.
bool sets_released(loaded_module &module, const miCamera &camera) {
  lens_block never = make_block({0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
  eye_ray ray(camera);
  module.shoot(ray, never, received);
  return identical(ray.host.traced_dir(), received);
}

// One renderer: the module as it opened it, a stereo pair of instances, and
// render threads that trace the grid of both, pass after pass, until stopped.
struct renderer {
  loaded_module module;
  instance instances[2];
  std::atomic<bool> stop{false};
  std::atomic<long> wrong{0}, rays{0};
  std::vector<std::atomic<int>> passes;  // whole passes, by thread
  std::vector<std::thread> threads;

  renderer(int index, unsigned thread_count)
      : instances{make_instance(make_camera(24.0f + 8.0f * float(index), 36.0f, 1.5f,
                                            0.1f * float(index), -0.05f),
                                {-0.2f + 0.1f * float(index), 1.3f, 0.04f, -0.03f, 0.02f}),
                  make_instance(make_camera(50.0f, 24.0f + 2.0f * float(index), 1.25f, -0.2f,
                                            0.05f * float(index)),
                                {0.15f, 0.8f + 0.1f * float(index), -0.02f, 0.05f, -0.01f})},
        passes(thread_count) {}

  // Opens the module, begins the run, initialises both instances and starts
  // rendering.
  void start() {
    ASSERT_TRUE(module.open(QLB_MODULE_PATH)) << module.error();
    for (instance &in : instances) ASSERT_TRUE(module.init_instance(in.block, in.camera));
    const unsigned count = unsigned(passes.size());
    for (unsigned t = 0; t < count; ++t)
      threads.emplace_back([this, t, count] {
        while (!stop.load()) {
          long bad = 0, mine = 0;
          for (int i = int(t); i < grid_rays; i += int(count))
            for (instance &in : instances) {
              bad += !traces_right(module, in, i);
              ++mine;
            }
          wrong.fetch_add(bad);
          rays.fetch_add(mine);
          passes[t].fetch_add(1);
        }
      });
  }

  // Waits until every thread has rendered two more whole passes, so that at
  // least one of them began after this call.
  void wait_for_passes() {
    std::vector<int> from;
    for (const std::atomic<int> &p : passes) from.push_back(p.load());
    for (size_t t = 0; t < passes.size(); ++t)
      while (passes[t].load() < from[t] + 2) std::this_thread::yield();
  }

  // Stops the render threads and ends the run as a renderer does: exit per
  // instance, then without a block.
  void finish() {
    stop = true;
    for (std::thread &t : threads) t.join();
    threads.clear();
    for (instance &in : instances) {
      eye_ray ray(in.camera);
      module.exit(&ray.state, &in.block);
    }
    module.end_run();
  }
};

TEST(OverlappingRuns, EachRunEndsWhileTheNextRendersAndTheLastReleasesEverything) {
  // A chain of runs: each begins and initialises while the one before it
  // renders, and that one ends while this one renders.
  constexpr int runs = 4;
  const unsigned threads_per_run = render_thread_count() / 2;
  std::vector<std::unique_ptr<renderer>> renderers;
  for (int r = 0; r < runs; ++r) {
    renderers.push_back(std::make_unique<renderer>(r, threads_per_run));
    renderer &current = *renderers.back();
    current.start();
    if (HasFatalFailure()) break;
    current.wait_for_passes();
    if (r == 0) continue;

    renderer &previous = *renderers[size_t(r - 1)];
    previous.finish();
    previous.module.close();
    ASSERT_TRUE(is_loaded(QLB_MODULE_PATH)) << "run " << r << " holds the module open";
    current.wait_for_passes();
    EXPECT_FALSE(sets_released(current.module, current.instances[0].camera))
        << "run " << r - 1 << " freed the sets while run " << r << " renders";
  }
  for (auto &r : renderers)
    if (!r->threads.empty()) r->finish();
  renderer &last = *renderers.back();
  EXPECT_TRUE(sets_released(last.module, last.instances[0].camera))
      << "sets left after the last run ended";
  last.module.close();
  EXPECT_FALSE(is_loaded(QLB_MODULE_PATH));

  for (size_t r = 0; r < renderers.size(); ++r) {
    EXPECT_EQ(renderers[r]->wrong.load(), 0)
        << "run " << r << ": of " << renderers[r]->rays.load() << " rays";
    EXPECT_GE(renderers[r]->rays.load(), 2L * 2 * grid_rays) << "run " << r;
  }
}

TEST(OverlappingRuns, ABlockBothRunsInitialiseTakesTheNewerSetForBoth) {
  loaded_module preview, final_render;
  ASSERT_TRUE(preview.open(QLB_MODULE_PATH)) << preview.error();
  ASSERT_TRUE(final_render.open(QLB_MODULE_PATH)) << final_render.error();
  // One block, known to the module by its address, that both runs
  // initialise, each with its own camera.
  const reference::lens l{-0.15f, 1.2f, 0.03f, -0.02f, 0.01f};
  lens_block shared = make_block(l);
  const instance wide = make_instance(make_camera(18.0f, 36.0f, 1.5f, 0.2f, 0.0f), l);
  const instance tele = make_instance(make_camera(85.0f, 24.0f, 1.25f, -0.1f, 0.1f), l);
  // The runs' rays through the block are bent as by the instance's camera.
  auto see = [&](std::initializer_list<loaded_module *> runs, const instance &in) {
    bool right = true;
    for (loaded_module *run : runs)
      for (int i = 0; i < grid_rays; i += 53) {
        eye_ray ray(in.camera);
        run->shoot(ray, shared, pixel_dir(in.camera, i, grid_w, grid_h));
        right = right && same_bits(ray.host.traced_dir(), in.expected[size_t(i)]);
      }
    return right;
  };

  ASSERT_TRUE(preview.init_instance(shared, wide.camera));
  EXPECT_TRUE(see({&preview}, wide));
  ASSERT_TRUE(final_render.init_instance(shared, tele.camera));
  EXPECT_TRUE(see({&preview, &final_render}, tele)) << "both runs must see the newer set";
  // The final render ends: the preview's rays still read the set that run
  // stored, which its end must not have freed.
  final_render.end_run();
  EXPECT_TRUE(see({&preview}, tele));
  ASSERT_TRUE(preview.init_instance(shared, wide.camera));
  EXPECT_TRUE(see({&preview}, wide));
  preview.end_run();
  EXPECT_TRUE(sets_released(preview, wide.camera));
}

TEST(OverlappingRuns, AnEndWithoutARunOpenIsHarmless) {
  loaded_module first, second;
  ASSERT_TRUE(first.open(QLB_MODULE_PATH)) << first.error();
  ASSERT_TRUE(second.open(QLB_MODULE_PATH)) << second.error();
  instance a = make_instance(make_camera(35.0f, 36.0f, 1.5f, 0.1f, -0.1f),
                             {-0.25f, 1.5f, 0.05f, 0.05f, 0.02f});
  instance b = make_instance(make_camera(50.0f, 30.0f, 1.25f, -0.3f, 0.2f),
                             {0.25f, 0.7f, -0.04f, 0.08f, -0.02f});
  // Ends before any run, and after the only one: none may count below zero,
  // or the next run's end would leave sets behind and the one after that
  // would free a set still in use.
  first.end_run();
  ASSERT_TRUE(first.init_instance(a.block, a.camera));
  first.end_run();
  first.end_run();
  first.end_run();
  EXPECT_TRUE(sets_released(first, a.camera));

  ASSERT_TRUE(first.init_instance(a.block, a.camera));
  ASSERT_TRUE(second.init_instance(b.block, b.camera));
  first.end_run();
  for (int i = 0; i < grid_rays; i += 37)
    ASSERT_TRUE(traces_right(second, b, i)) << "ray " << i << " after the other run ended";
  second.end_run();
  EXPECT_TRUE(sets_released(second, b.camera)) << "sets left after both runs ended";
}

}  // namespace
