// Races a renderer can set up around the module: handing over a different host
// between multi-threaded renders, many instances initialising at the same
// moment while others render, an instance initialised again while its own
// rays are being traced, and calls held inside the host while others go on. (First lookups from
// many threads and one instance initialising while another renders are in tests/module.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "tests/reliability/render_threads.h"

using namespace rel;
using namespace test_support;

namespace {

constexpr int grid_w = 32, grid_h = 24;

class Concurrency : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(module.open(QLB_MODULE_PATH)) << module.error(); }
  void TearDown() override { module.end_run(); }

  // The directions traced for the block's grid, one ray at a time.
  // The rays go through the grid of grid_camera (default: camera).
  std::vector<miVector> expected_dirs(lens_block &block, const miCamera &camera,
                                      const miCamera *grid_camera = nullptr) {
    const miCamera &grid = grid_camera ? *grid_camera : camera;
    std::vector<miVector> dirs;
    for (int i = 0; i < grid_w * grid_h; ++i) {
      eye_ray ray(camera);
      module.shoot(ray, block, pixel_dir(grid, i, grid_w, grid_h));
      dirs.push_back(ray.host.traced_dir());
    }
    return dirs;
  }

  loaded_module module;
};

const miCamera camera35 = make_camera(35.0f, 36.0f, 1.5f, 0.25f, -0.125f);

TEST_F(Concurrency, AHandleChangeBetweenRendersSendsEveryRayToTheNewHost) {
  library alt_host(QLB_ALT_HOST_PATH);
  ASSERT_TRUE(alt_host.is_open()) << alt_host.error();

  lens_block block = make_block({-0.15f, 1.2f, 0.02f, -0.03f, 0.04f});
  ASSERT_TRUE(module.init_instance(block, camera35));
  const std::vector<miVector> expected = expected_dirs(block, camera35);

  // null is the process's global scope, where the executable's functions are;
  // the alternative host is loaded locally and reachable only by its handle.
  struct handover {
    void *handle;
    int host_id;
  };
  const handover order[] = {
      {alt_host.handle(), 2}, {executable_handle(), 1}, {alt_host.handle(), 2}, {nullptr, 1}};
  for (int round = 0; round < 24; ++round) {
    const handover &h = order[round % 4];
    module.set_module_handle(h.handle);
    std::atomic<int> wrong_host{0}, wrong_dir{0};
    run_at_once(render_thread_count(), [&](unsigned t) {
      for (int i = int(t); i < grid_w * grid_h; i += int(render_thread_count())) {
        eye_ray ray(camera35);
        if (module.shoot(ray, block, pixel_dir(camera35, i, grid_w, grid_h)) != miTRUE ||
            ray.host.traces() != 1 || ray.host.traced_by() != h.host_id)
          wrong_host.fetch_add(1);
        else if (!same_bits(ray.host.traced_dir(), expected[size_t(i)]))
          wrong_dir.fetch_add(1);
      }
    });
    ASSERT_EQ(wrong_host.load(), 0)
        << "round " << round << ": rays not traced by host " << h.host_id;
    ASSERT_EQ(wrong_dir.load(), 0) << "round " << round;
  }
  module.set_module_handle(nullptr);
}

TEST_F(Concurrency, InstancesInitialisingAtOnceEachKeepTheirOwnSet) {
  const unsigned count = render_thread_count();
  std::vector<lens_block> blocks;
  std::vector<miCamera> cameras;
  for (unsigned t = 0; t < count; ++t) {
    const float f = float(t) / float(count);
    blocks.push_back(
        make_block({-0.3f + 0.6f * f, 0.5f + 1.5f * f, 0.1f * f, -0.1f * f, 0.05f - 0.1f * f}));
    cameras.push_back(make_camera(20.0f + 40.0f * f, 36.0f, 1.0f + f, 0.1f * f, -0.2f * f));
  }
  // An instance already rendering throughout, as in a stereo rig.
  lens_block steady = make_block({0.1f, 1.0f, 0.0f, 0.0f, -0.02f});

  // Expected directions: each instance alone.
  std::vector<std::vector<miVector>> expected;
  for (unsigned t = 0; t < count; ++t) {
    ASSERT_TRUE(module.init_instance(blocks[t], cameras[t]));
    expected.push_back(expected_dirs(blocks[t], cameras[t]));
    module.end_run();
  }
  ASSERT_TRUE(module.init_instance(steady, camera35));
  const std::vector<miVector> expected_steady = expected_dirs(steady, camera35);
  module.end_run();

  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(module.init_instance(steady, camera35));
    std::atomic<int> wrong{0};
    // Even threads initialise their own instance and render it; odd threads
    // render the steady instance meanwhile, then their own once initialised.
    run_at_once(count, [&](unsigned t) {
      if (t % 2) {
        for (int i = 0; i < grid_w * grid_h; i += 7) {
          eye_ray ray(camera35);
          module.shoot(ray, steady, pixel_dir(camera35, i, grid_w, grid_h));
          if (!same_bits(ray.host.traced_dir(), expected_steady[size_t(i)])) wrong.fetch_add(1);
        }
      }
      if (!module.init_instance(blocks[t], cameras[t])) wrong.fetch_add(1);
      for (int i = int(t); i < grid_w * grid_h; i += 5) {
        eye_ray ray(cameras[t]);
        module.shoot(ray, blocks[t], pixel_dir(cameras[t], i, grid_w, grid_h));
        if (!same_bits(ray.host.traced_dir(), expected[t][size_t(i)])) wrong.fetch_add(1);
      }
    });
    ASSERT_EQ(wrong.load(), 0) << "round " << round;
    // Once all have finished, every instance still has its own set: no store
    // was lost to another made at the same moment.
    for (unsigned t = 0; t < count; ++t)
      for (int i = 0; i < grid_w * grid_h; i += 11) {
        eye_ray ray(cameras[t]);
        module.shoot(ray, blocks[t], pixel_dir(cameras[t], i, grid_w, grid_h));
        ASSERT_TRUE(same_bits(ray.host.traced_dir(), expected[t][size_t(i)]))
            << "round " << round << " instance " << t << " ray " << i;
      }
    module.end_run();
  }
}

TEST_F(Concurrency, AnInstanceReinitialisedWhileItRendersIsSeenWholeOldOrWholeNew) {
  // Two lenses that differ in every coefficient, on two cameras: a ray bent
  // with half of one set and half of the other matches neither.
  const miCamera camera_a = make_camera(35.0f, 36.0f, 1.5f, 0.2f, -0.1f);
  const miCamera camera_b = make_camera(50.0f, 30.0f, 1.25f, -0.3f, 0.2f);
  const lens_block lens_a = make_block({-0.2f, 1.4f, 0.06f, -0.05f, 0.03f});
  const lens_block lens_b = make_block({0.25f, 0.7f, -0.04f, 0.08f, -0.02f});
  lens_block block = lens_a;
  ASSERT_TRUE(module.init_instance(block, camera_a));
  const std::vector<miVector> expected_a = expected_dirs(block, camera_a);
  block = lens_b;
  ASSERT_TRUE(module.init_instance(block, camera_b));
  const std::vector<miVector> expected_b = expected_dirs(block, camera_b, &camera_a);
  // From now on the scalars are attached: the initialising thread's values
  // come through mi_phen_eval, and nothing writes the block during the render.
  for (int t = 0; t < 5; ++t) block.tags[t] = 9;

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<long> rays{0};
  std::thread initialising([&] {
    for (int i = 0; !done.load(); ++i) {
      eye_ray ray(i % 2 ? camera_b : camera_a, &block);
      const lens_block &from = i % 2 ? lens_b : lens_a;
      ray.host.attached[0] = bits(from.distortion);
      ray.host.attached[1] = bits(from.squeeze);
      ray.host.attached[2] = bits(from.curvature_x);
      ray.host.attached[3] = bits(from.curvature_y);
      ray.host.attached[4] = bits(from.quartic);
      miBoolean request = 0;
      module.init(&ray.state, &block, &request);
    }
  });
  run_at_once(render_thread_count() - 1, [&](unsigned t) {
    for (int pass = 0; pass < 40; ++pass)
      for (int i = int(t); i < grid_w * grid_h; i += 3) {
        eye_ray ray(camera_a);
        module.shoot(ray, block, pixel_dir(camera_a, i, grid_w, grid_h));
        rays.fetch_add(1, std::memory_order_relaxed);
        if (!same_bits(ray.host.traced_dir(), expected_a[size_t(i)]) &&
            !same_bits(ray.host.traced_dir(), expected_b[size_t(i)]))
          torn.fetch_add(1);
      }
  });
  done = true;
  initialising.join();
  EXPECT_EQ(torn.load(), 0) << "of " << rays.load() << " rays";
}

// A call held inside a host function: on_entry marks it, release lets it go.
struct gate {
  std::atomic<int> state{0};  // 0 open, 1 a call is held, 2 released
  static void hold(void *arg) {
    gate &g = *static_cast<gate *>(arg);
    int open = 0;
    if (!g.state.compare_exchange_strong(open, 1)) return;  // hold only the first
    while (g.state.load() != 2) std::this_thread::yield();
  }
  // False when no call arrives by the deadline: a module that never called
  // the host would otherwise hang the test.
  bool wait_held(std::chrono::steady_clock::time_point deadline) const {
    while (state.load() != 1) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  void release() { state = 2; }
};

TEST_F(Concurrency, ACallHeldInsideTheHostBlocksNoOtherCall) {
  // The module holds no lock across a call into the host: with a ray call
  // stopped inside mi_trace_eye, or an initialisation stopped inside
  // mi_phen_eval, every other thread's rays and initialisations go on. A
  // module that locked around either would hang here.
  lens_block rendering = make_block({-0.1f, 1.1f, 0.0f, 0.02f, 0.01f});
  lens_block other = make_block({0.2f, 0.9f, 0.0f, 0.0f, 0.0f});
  ASSERT_TRUE(module.init_instance(rendering, camera35));
  const std::vector<miVector> expected = expected_dirs(rendering, camera35);

  gate in_trace, in_eval;
  std::thread held_ray([&] {
    eye_ray ray(camera35);
    ray.host.in_host = gate::hold;
    ray.host.in_host_arg = &in_trace;
    module.shoot(ray, rendering, pixel_dir(camera35, 5, grid_w, grid_h));
  });
  lens_block attached = make_block({0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
  attached.tags[0] = 5;
  std::thread held_init([&] {
    eye_ray ray(camera35, &attached);
    ray.host.attached[0] = bits(0.05f);
    ray.host.attached[1] = bits(1.0f);
    ray.host.in_host = gate::hold;
    ray.host.in_host_arg = &in_eval;
    miBoolean request = 0;
    module.init(&ray.state, &attached, &request);
  });
  const auto held_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  if (!in_trace.wait_held(held_by) || !in_eval.wait_held(held_by)) {
    in_trace.release();
    in_eval.release();
    held_ray.join();
    held_init.join();
    FAIL() << "the module never called mi_trace_eye or mi_phen_eval";
  }

  // The other calls, on threads of their own, with a time limit; the held
  // calls are let go afterwards either way, so that a module that did wait
  // finishes and the test can report it.
  std::atomic<int> wrong{0};
  std::atomic<bool> finished{false};
  std::thread others([&] {
    run_at_once(8, [&](unsigned t) {
      if (t == 0) {
        for (int i = 0; i < 50; ++i) module.init_instance(other, camera35);
        return;
      }
      for (int i = int(t); i < grid_w * grid_h; i += 7) {
        eye_ray ray(camera35);
        module.shoot(ray, rendering, pixel_dir(camera35, i, grid_w, grid_h));
        if (!same_bits(ray.host.traced_dir(), expected[size_t(i)])) wrong.fetch_add(1);
      }
    });
    finished = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!finished.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool in_time = finished.load();
  in_trace.release();
  in_eval.release();
  others.join();
  held_ray.join();
  held_init.join();
  ASSERT_TRUE(in_time) << "calls waited for a call held inside the host";
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
