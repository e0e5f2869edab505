// A host function the host lacks is looked up once per module handle, not on
// every ray (the loader's lookup takes its lock). Shown in a process that
// exports no host function itself: its global scope gains them only when a
// host module is loaded into it later, which a ray may only notice after the
// next miSetModuleHandle.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/support/loaded_module.h"

TEST(HostLookup, AFailedLookupIsRememberedUntilTheNextHandle) {
  test_support::loaded_module module(QLB_MODULE_PATH);
  ASSERT_TRUE(module.is_open()) << module.error();
  auto *shade = module.shade;
  auto *init = module.init;
  auto *exit = module.exit;
  auto *set_module_handle = module.set_module_handle;
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "mi_trace_eye"), nullptr) << "this test's process must lack it";

  miCamera camera{};
  camera.focal = 35.0f;
  camera.aperture = 36.0f;
  camera.aspect = 1.5f;
  miShader shader{};
  shader.has_tags = 1;
  shader.tag_offset = test_support::tag_offset;
  miState state{};
  state.camera = &camera;
  state.shader = &shader;
  state.dir = miVector{0.3f, -4.0f, -30.0f};
  test_support::lens_block block;
  block.distortion = -0.1f;

  set_module_handle(nullptr);
  miBoolean request = miFALSE;
  init(&state, nullptr, &request);
  init(&state, &block, &request);

  // Untagged enable: the two conversions and the trace; attached enable:
  // mi_phen_eval first, whose answer (the block's own value) bends the ray.
  auto shoot = [&](int32_t enable_tag) {
    block.tags[5] = enable_tag;
    miColor result{-1.0f, -1.0f, -1.0f, -1.0f};
    return shade(&result, &state, &block);
  };
  const int32_t untagged = 0, attached = 9;
  EXPECT_EQ(shoot(untagged), miFALSE);
  EXPECT_EQ(shoot(attached), miFALSE);

  const std::string stub =
      std::string(QLB_STUB_DIR) + "/" QLB_STUB_PREFIX "stub_host" QLB_STUB_SUFFIX;
  void *host = dlopen(stub.c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(host, nullptr) << dlerror();
  const int *stub_calls = static_cast<const int *>(dlsym(host, "stub_host_calls"));
  ASSERT_NE(stub_calls, nullptr);
  ASSERT_NE(dlsym(RTLD_DEFAULT, "mi_trace_eye"), nullptr) << "the global scope now has them";

  // Every lookup failed once: no ray asks the loader again.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shoot(untagged), miFALSE);
    EXPECT_EQ(shoot(attached), miFALSE);
  }
  EXPECT_EQ(*stub_calls, 0) << "a failed lookup was made again on a later ray";

  // A new handle, the same global scope: every function is found now.
  set_module_handle(nullptr);
  EXPECT_EQ(shoot(untagged), 3);  // the stub's trace answers 3
  EXPECT_EQ(*stub_calls, 3);
  EXPECT_EQ(shoot(attached), 3);
  EXPECT_EQ(*stub_calls, 7);

  exit(nullptr, nullptr);
  set_module_handle(nullptr);
  dlclose(host);
}
