// Many render threads at once: the first host lookups, two instances with
// different sets, and an instance initialising while another renders.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/module/module_fixture.h"

using test_support::eye_ray;
using test_support::lens_block;

namespace {

const reference::camera left_camera{35.0f, 36.0f, 1.5f, 0.0f, 0.0f};
const reference::camera right_camera{50.0f, 24.0f, 1.0f, 0.5f, -0.5f};
const reference::lens left_lens{-0.12f, 1.0f, 0.0f, 0.0f, 0.03f};
const reference::lens right_lens{0.2f, 1.4f, 0.05f, -0.1f, 0.0f};

unsigned thread_count() { return std::max(16u, std::thread::hardware_concurrency()); }

miVector ray_dir(unsigned thread, int i) {
  return miVector{float(int(thread % 7) - 3) + 0.125f * float(i % 9),
                  float(int(i % 5) - 2) - 0.25f * float(thread % 3), -30.0f};
}

// Renders rays of the block on many threads released at one moment; returns
// the number of rays whose traced direction differed from the expected one.
int render_concurrently(lens_block &block, const reference::camera &camera,
                        const reference::lens &lens, int rays_per_thread) {
  std::atomic<unsigned> waiting{thread_count()};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < thread_count(); ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() != 0) {
      }
      for (int i = 0; i < rays_per_thread; ++i) {
        eye_ray r(camera, &block);
        r.state.thread = int32_t(t);
        r.state.dir = ray_dir(t, i);
        r.host.block = &block;
        if (module().shade(&r.result, &r.state, &block) != miTRUE || r.host.calls.size() != 3 ||
            !same_bits(expected_trace(camera, lens, ray_dir(t, i)), r.host.calls.back().out))
          wrong.fetch_add(1);
      }
    });
  }
  for (std::thread &t : threads) t.join();
  return wrong.load();
}

}  // namespace

TEST_F(ModuleTest, FirstUseFromManyThreadsAtOnce) {
  lens_block block = test_support::make_block(left_lens);
  init_instance(block, left_camera);
  // Each handover discards the cached lookups, so every round starts with
  // all threads looking up at the same moment.
  for (int round = 0; round < 20; ++round) {
    module().set_module_handle(round % 2 ? test_support::executable_handle() : nullptr);
    ASSERT_EQ(render_concurrently(block, left_camera, left_lens, 8), 0) << "round " << round;
  }
}

TEST_F(ModuleTest, TwoInstancesRenderConcurrentlyWithTheirOwnSets) {
  lens_block left = test_support::make_block(left_lens);
  lens_block right = test_support::make_block(right_lens);
  init_instance(left, left_camera);
  init_instance(right, right_camera);
  std::atomic<int> wrong{0};
  std::thread a([&] { wrong += render_concurrently(left, left_camera, left_lens, 400); });
  std::thread b([&] { wrong += render_concurrently(right, right_camera, right_lens, 400); });
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ModuleTest, AnInstanceInitialisesWhileAnotherRenders) {
  lens_block rendering = test_support::make_block(left_lens);
  init_instance(rendering, left_camera);
  std::atomic<bool> done{false};
  std::thread initialising([&] {
    lens_block other = test_support::make_block(right_lens);
    while (!done.load()) init_instance(other, right_camera);
  });
  const int wrong = render_concurrently(rendering, left_camera, left_lens, 400);
  done = true;
  initialising.join();
  EXPECT_EQ(wrong, 0);
}
