// The floating-point environment of the renderer's threads. A renderer may
// run them with flush-to-zero and denormals-are-zero set and with any
// rounding mode; the module must leave those modes as it found them, bend
// ordinary lenses to the same bits either way, and never turn denormal input
// into a non-finite direction.
//
// Modes, not flags: arithmetic legitimately raises the sticky exception flags
// (inexact, say), so the comparison is of the MXCSR without its six flag
// bits, the x87 control word and the rounding mode fegetround reports.
#include <fenv.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <random>
#include <vector>

#include "tests/reliability/render_threads.h"

using namespace rel;
using namespace test_support;

namespace {

constexpr unsigned mxcsr_flags = 0x3f;
constexpr unsigned mxcsr_daz = 0x40;
constexpr unsigned mxcsr_ftz = 0x8000;
constexpr unsigned mxcsr_default = 0x1f80;  // all exceptions masked, nearest

struct fp_modes {
  unsigned mxcsr;
  unsigned short x87_control;
  int rounding;
  bool operator==(const fp_modes &o) const {
    return mxcsr == o.mxcsr && x87_control == o.x87_control && rounding == o.rounding;
  }
};

fp_modes current_modes() {
  fp_modes m;
  m.mxcsr = _mm_getcsr() & ~mxcsr_flags;
  __asm__ volatile("fnstcw %0" : "=m"(m.x87_control));
  m.rounding = fegetround();
  return m;
}

std::string show(const fp_modes &m) {
  char text[96];
  snprintf(text, sizeof text, "mxcsr %#x x87 %#x rounding %d", m.mxcsr, m.x87_control, m.rounding);
  return text;
}

// Sets a rounding mode (x87 and SSE) and then the SSE denormal bits.
void set_modes(int rounding, unsigned denormal_bits) {
  fesetround(rounding);
  _mm_setcsr((_mm_getcsr() & ~(mxcsr_daz | mxcsr_ftz)) | denormal_bits);
}

class FpEnv : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(module.open(QLB_MODULE_PATH)) << module.error(); }
  void TearDown() override {
    set_modes(FE_TONEAREST, 0);
    module.end_run();
    module.close();
  }
  loaded_module module;
};

TEST(FpEnvLoad, LoadingAndUnloadingTheModuleLeavesTheModes) {
  // A module linked with the fast-math start-up code would switch the loading
  // thread to flush-to-zero from a constructor.
  set_modes(FE_TONEAREST, 0);
  const fp_modes before = current_modes();
  ASSERT_EQ(before.mxcsr, mxcsr_default);
  loaded_module module;
  ASSERT_TRUE(module.open(QLB_MODULE_PATH)) << module.error();
  EXPECT_EQ(current_modes(), before) << show(current_modes());
  module.close();
  EXPECT_EQ(current_modes(), before) << show(current_modes());
}

TEST_F(FpEnv, EveryEntryPointLeavesTheThreadsModes) {
  const miCamera camera = make_camera(35.0f, 36.0f, 1.5f, 0.1f, 0.0f);
  const int roundings[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  const unsigned denormal_modes[] = {0, mxcsr_ftz, mxcsr_daz, mxcsr_ftz | mxcsr_daz};

  struct call {
    const char *name;
    void (*run)(loaded_module &, const miCamera &);
  };
  static lens_block block, off, attached;
  block = make_block({-0.2f, 1.3f, 0.05f, -0.05f, 0.03f});
  off = make_block({0.2f, 1.0f, 0.0f, 0.0f, 0.0f}, miFALSE);
  attached = make_block({0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
  attached.tags[0] = 3;
  attached.tags[5] = 4;
  const call calls[] = {
      {"version", [](loaded_module &m, const miCamera &) { (void)m.version(); }},
      {"miSetModuleHandle",
       [](loaded_module &m, const miCamera &) { m.set_module_handle(nullptr); }},
      {"init without a block", [](loaded_module &m, const miCamera &c) { m.begin_run(c); }},
      {"init", [](loaded_module &m, const miCamera &c) { m.init_instance(block, c); }},
      {"init, attached parameters",
       [](loaded_module &m, const miCamera &c) {
         eye_ray ray(c, &attached);
         ray.host.attached[0] = bits(0.1f);
         miBoolean req = 0;
         m.init(&ray.state, &attached, &req);
       }},
      {"ray",
       [](loaded_module &m, const miCamera &c) {
         eye_ray ray(c);
         m.shoot(ray, block, miVector{0.3f, -0.2f, -1.0f});
       }},
      {"ray, enable attached",
       [](loaded_module &m, const miCamera &c) {
         eye_ray ray(c);
         ray.host.attached[5] = 1;
         m.shoot(ray, attached, miVector{0.3f, -0.2f, -1.0f});
       }},
      {"ray, disabled",
       [](loaded_module &m, const miCamera &c) {
         eye_ray ray(c);
         m.shoot(ray, off, miVector{0.3f, -0.2f, -1.0f});
       }},
      {"ray, zero direction",
       [](loaded_module &m, const miCamera &c) {
         eye_ray ray(c);
         m.shoot(ray, block, miVector{0.0f, 0.0f, 0.0f});
       }},
      {"ray, NaN direction",
       [](loaded_module &m, const miCamera &c) {
         eye_ray ray(c);
         m.shoot(ray, block, miVector{from_bits(0x7fc00000u), 0.0f, -1.0f});
       }},
      {"ray, denormal direction",
       [](loaded_module &m, const miCamera &c) {
         eye_ray ray(c);
         m.shoot(ray, block, miVector{from_bits(1), from_bits(0x007fffffu), -from_bits(3)});
       }},
      {"exit with a block",
       [](loaded_module &m, const miCamera &c) {
         eye_ray ray(c);
         m.exit(&ray.state, &block);
       }},
      {"exit", [](loaded_module &m, const miCamera &) { m.end_run(); }},
  };

  for (int rounding : roundings)
    for (unsigned denormals : denormal_modes) {
      set_modes(rounding, denormals);
      const fp_modes before = current_modes();
      for (const call &c : calls) {
        c.run(module, camera);
        const fp_modes after = current_modes();
        ASSERT_EQ(after, before) << c.name << ": before " << show(before) << ", after "
                                 << show(after);
      }
      set_modes(FE_TONEAREST, 0);
    }
}

// Every direction traced for a lens on a grid of rays inside the frame, with
// the instance initialised and the rays shot under the current modes.
std::vector<miVector> render(loaded_module &module, lens_block &block, const miCamera &camera,
                             int w, int h) {
  module.init_instance(block, camera);
  std::vector<miVector> dirs;
  dirs.reserve(size_t(w * h));
  for (int i = 0; i < w * h; ++i) {
    eye_ray ray(camera);
    module.shoot(ray, block, pixel_dir(camera, i, w, h));
    dirs.push_back(ray.host.traced_dir());
  }
  module.end_run();
  return dirs;
}

TEST_F(FpEnv, TypicalLensesBendToTheSameBitsWithFlushToZeroOnAndOff) {
  const miCamera cameras[] = {make_camera(35.0f, 36.0f, 1.5f),
                              make_camera(50.0f, 24.0f, 1.0f, 0.5f, -0.5f),
                              make_camera(24.0f, 36.0f, 2.39f, -0.3f, 0.2f),
                              make_camera(85.0f, 1.417f, 1.778f, 0.01f, 0.0f),
                              make_camera(12.0f, 23.76f, 1.333f, 0.0f, 1.0f)};
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), squeeze(0.5f, 2.0f);

  for (int trial = 0; trial < 200; ++trial) {
    const miCamera &camera = cameras[trial % 5];
    lens_block block = make_block({unit(rng), squeeze(rng), unit(rng), unit(rng), unit(rng)});
    // Some lenses with small coefficients, whose terms come nearer the
    // denormal range.
    if (trial % 4 == 3) {
      block.distortion *= 1e-6f;
      block.quartic *= 1e-6f;
      block.curvature_x *= 1e-6f;
      block.curvature_y *= 1e-6f;
    }
    set_modes(FE_TONEAREST, 0);
    const std::vector<miVector> plain = render(module, block, camera, 41, 31);
    set_modes(FE_TONEAREST, mxcsr_ftz | mxcsr_daz);
    const std::vector<miVector> flushed = render(module, block, camera, 41, 31);
    set_modes(FE_TONEAREST, 0);
    for (size_t i = 0; i < plain.size(); ++i)
      ASSERT_TRUE(same_bits(plain[i], flushed[i]))
          << "trial " << trial << " ray " << i << ": " << test_support::show(plain[i]) << " vs "
          << test_support::show(flushed[i]) << " (k " << block.distortion << " s " << block.squeeze
          << ")";
  }
}

TEST_F(FpEnv, DenormalInputsNeverYieldANonFiniteDirection) {
  const float tiny = from_bits(1), small = from_bits(0x00400000u), big_sub = from_bits(0x007fffffu);
  const float denormals[] = {tiny, -tiny, small, -small, big_sub, -big_sub};
  const unsigned denormal_modes[] = {0, mxcsr_ftz, mxcsr_daz, mxcsr_ftz | mxcsr_daz};
  for (unsigned mode : denormal_modes)
    for (float d : denormals)
      for (int where = 0; where < 13; ++where) {
        // One input denormal at a time: a camera value, a parameter or a
        // direction component.
        float cam[5] = {35.0f, 36.0f, 1.5f, 0.1f, -0.1f};
        float lens[5] = {-0.1f, 1.0f, 0.02f, 0.01f, 0.01f};
        float dir[3] = {0.2f, -0.1f, -1.0f};
        if (where < 5)
          cam[where] = d;
        else if (where < 10)
          lens[where - 5] = d;
        else
          dir[where - 10] = d;
        set_modes(FE_TONEAREST, mode);
        const miCamera camera = make_camera(cam[0], cam[1], cam[2], cam[3], cam[4]);
        lens_block block = make_block({lens[0], lens[1], lens[2], lens[3], lens[4]});
        module.init_instance(block, camera);
        const miVector received{dir[0], dir[1], dir[2]};
        for (int i = 0; i < 9; ++i) {
          // The case's direction, and rays around it in x and y.
          const miVector sent{received.x + (i % 3 == 0 ? 0.0f : d * float(i % 3)),
                              received.y + (i / 3 == 0 ? 0.0f : d * float(i / 3)), received.z};
          eye_ray ray(camera);
          module.shoot(ray, block, sent);
          set_modes(FE_TONEAREST, 0);
          ASSERT_EQ(ray.host.traces(), 1);
          ASSERT_TRUE(usable(ray.host.traced_dir()))
              << "mode " << mode << " input " << where << " = " << d << ": "
              << test_support::show(ray.host.traced_dir());
          set_modes(FE_TONEAREST, mode);
        }
        module.end_run();
      }
  set_modes(FE_TONEAREST, 0);
}

}  // namespace
