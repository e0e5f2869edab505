// A renderer that opens, renders with and closes the module many times in one
// process: each close really unloads it, each load starts as the first did,
// and nothing accumulates (the AddressSanitizer stage runs this with
// LeakSanitizer on, which fails the test on any set left behind).
#include <gtest/gtest.h>

#include "tests/reliability/render_threads.h"

using namespace rel;
using namespace test_support;

namespace {

const miCamera camera = make_camera(35.0f, 36.0f, 1.5f, 0.1f, -0.1f);
const miVector received{0.25f, -0.125f, -1.0f};

// What one load of the module shows the renderer.
struct load_result {
  miVector fresh;         // a never-initialised block, before any initialisation
  miVector bent;          // an initialised instance
  miVector uninit_after;  // the never-initialised block, after one instance exists
  int host_id;            // who traced the fresh ray
};

load_result one_load(loaded_module &module, bool hand_over_alt_host, void *alt_host) {
  load_result r{};
  lens_block never = make_block({0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
  lens_block block = make_block({-0.25f, 1.5f, 0.05f, 0.05f, 0.02f});
  {
    eye_ray ray(camera);
    module.shoot(ray, never, received);
    r.fresh = ray.host.traced_dir();
    r.host_id = ray.host.traced_by();
  }
  if (hand_over_alt_host) module.set_module_handle(alt_host);
  module.init_instance(block, camera);
  // A short multi-threaded render, as a real one would be.
  run_at_once(4, [&](unsigned t) {
    for (int i = int(t); i < 64; i += 4) {
      eye_ray ray(camera);
      module.shoot(ray, block, pixel_dir(camera, i, 8, 8));
    }
  });
  {
    eye_ray ray(camera);
    module.shoot(ray, block, received);
    r.bent = ray.host.traced_dir();
  }
  {
    eye_ray ray(camera);
    module.shoot(ray, never, received);
    r.uninit_after = ray.host.traced_dir();
  }
  module.end_run();
  return r;
}

TEST(Reload, HundredsOfLoadsEachStartAfreshAndUnloadCompletely) {
  library alt_host(QLB_ALT_HOST_PATH);
  ASSERT_TRUE(alt_host.is_open()) << alt_host.error();
  ASSERT_FALSE(is_loaded(QLB_MODULE_PATH));

  load_result first{};
  for (int cycle = 0; cycle < 300; ++cycle) {
    loaded_module module;
    ASSERT_TRUE(module.open(QLB_MODULE_PATH)) << "cycle " << cycle << ": " << module.error();
    ASSERT_EQ(module.version(), QLB_SHADER_VERSION);
    // Every other load hands over the alternative host mid-run and never
    // hands back: the next load must look in the global scope again.
    const load_result r = one_load(module, cycle % 2 == 1, alt_host.handle());
    module.close();
    ASSERT_FALSE(is_loaded(QLB_MODULE_PATH)) << "cycle " << cycle << ": still loaded after close";

    // A fresh load has no set: the never-initialised block's ray goes as
    // received, through the executable's host functions.
    ASSERT_TRUE(same_bits(r.fresh, received)) << "cycle " << cycle << ": " << show(r.fresh);
    ASSERT_EQ(r.host_id, 1) << "cycle " << cycle << ": a previous load's handle survived";
    ASSERT_FALSE(same_bits(r.bent, received)) << "cycle " << cycle << ": the lens did nothing";
    if (cycle == 0) {
      first = r;
      continue;
    }
    ASSERT_TRUE(same_bits(r.bent, first.bent)) << "cycle " << cycle;
    ASSERT_TRUE(same_bits(r.uninit_after, first.uninit_after)) << "cycle " << cycle;
  }
}

}  // namespace
