// The entry points as the renderer drives them: initialisation protocol,
// parameter evaluation, the per-ray switch and the host calls of one ray.
#include <limits.h>

#include "tests/module/module_fixture.h"

using test_support::call;
using test_support::eye_ray;
using test_support::lens_block;

namespace {

const reference::camera film_35mm{35.0f, 36.0f, 1.5f, 0.0f, 0.0f};
const reference::lens barrel{-0.1f, 1.0f, 0.0f, 0.0f, 0.02f};
const miVector off_axis{0.3f, -4.0f, -30.0f};

std::vector<call> kinds(const eye_ray &r) {
  std::vector<call> out;
  for (const auto &rec : r.host.calls) out.push_back(rec.what);
  return out;
}

}  // namespace

TEST_F(ModuleTest, VersionIsOne) {
  EXPECT_EQ(module().version(), QLB_SHADER_VERSION);
  lens_block block = test_support::make_block(barrel);
  init_instance(block, film_35mm);
  EXPECT_EQ(module().version(), QLB_SHADER_VERSION);
}

TEST_F(ModuleTest, InitWithoutBlockOnlySetsTheRequestFlag) {
  lens_block block = test_support::make_block(barrel);
  init_instance(block, film_35mm);

  // No camera and a host that records: nothing may be read or called.
  eye_ray bare(film_35mm, &block);
  bare.state.camera = nullptr;
  bare.state.shader = nullptr;
  // Each call begins a run, which its exit ends.
  for (miBoolean before : {miFALSE, miTRUE, 7}) {
    // Starting from miFALSE, miTRUE and 7 shows that the flag is set outright, whatever it held.
    miBoolean request = before;
    module().init(&bare.state, nullptr, &request);
    EXPECT_EQ(request, miTRUE);
    // This exit ends the inner run alone. The run opened by init_instance() above must survive it,
    // which the last ray of the test checks.
    module().exit(&bare.state, nullptr);
  }
  EXPECT_TRUE(bare.host.calls.empty());

  // The instance's set is as it was: its own run is still open.
  eye_ray r(film_35mm, &block);
  shoot(r, block, off_axis);
  EXPECT_TRUE(same_bits(expected_trace(film_35mm, barrel, off_axis), r.host.calls.back().out));
}

TEST_F(ModuleTest, InstanceInitEvaluatesTheFiveScalarsInBlockOrderWithItsState) {
  // The block holds one lens; the attached values make another.
  lens_block block = test_support::make_block(reference::lens{0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
  const reference::lens attached{0.25f, 1.5f, -0.125f, 0.0625f, -0.03125f};
  for (int i = 0; i < 5; ++i) block.tags[i] = 1 + i;

  eye_ray init_ray(film_35mm, &block);
  const float values[5] = {attached.distortion, attached.squeeze, attached.curvature_x,
                           attached.curvature_y, attached.quartic};
  // The host's attached values are stored as raw bits, so floats go in through bits(); an integer
  // such as enable goes in as it is.
  for (int i = 0; i < 5; ++i) init_ray.host.attached[i] = reference::bits(values[i]);
  miBoolean request = miFALSE;
  module().init(&init_ray.state, nullptr, &request);
  request = 12345;
  module().init(&init_ray.state, &block, &request);
  EXPECT_EQ(request, 12345) << "instance initialisation must leave the request flag";

  ASSERT_EQ(init_ray.host.calls.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const auto &rec = init_ray.host.calls[i];
    EXPECT_EQ(rec.what, call::phen_eval);
    EXPECT_EQ(rec.state, &init_ray.state);
    // The host gets the address of the parameter inside the block. Each scalar is 4 bytes, so
    // distortion is at offset 0, curvature_x at 8 and quartic at 16.
    EXPECT_EQ(rec.param, reinterpret_cast<const char *>(&block) + 4 * i) << "parameter " << i;
  }

  // Rays are bent with the evaluated values, from the camera of the init state.
  block.tags[0] = block.tags[1] = block.tags[2] = block.tags[3] = block.tags[4] = 0;
  // This ray's camera differs from the one at init, and the tags are now cleared over a neutral
  // block, so the expected bend can come from nothing but the stored set.
  eye_ray r(reference::camera{1.0f, 1.0f, 1.0f, 0.0f, 0.0f}, &block);
  shoot(r, block, off_axis);
  EXPECT_TRUE(same_bits(expected_trace(film_35mm, attached, off_axis), r.host.calls.back().out));
}

TEST_F(ModuleTest, ParameterTagsDecideWhetherTheHostEvaluates) {
  struct tag_case {
    uint8_t has_tags;
    int32_t tag;
    bool attached;
  };
  // Evaluation needs has_tags to be exactly 1 and a tag other than 0 and -2. So tag 7 is evaluated
  // with has_tags 1 but not with 0 or 2, and tag -1 counts as attached.
  const tag_case cases[] = {
      {1, 0, false}, {1, -2, false}, {1, 1, true},  {1, -1, true},
      {1, 7, true},  {0, 7, false},  {2, 7, false}, {255, 1, false},
  };
  for (const tag_case &c : cases) {
    // enable is 0 in the block and 1 through the host: the path shows the source.
    lens_block block = test_support::make_block(barrel, 0);
    block.tags[5] = c.tag;
    init_instance(block, film_35mm);
    eye_ray r(film_35mm, &block);
    // Changed on this ray's shader after the instance's init, so the case tests the per-ray
    // reading of enable.
    r.shader.has_tags = c.has_tags;
    r.host.attached[5] = 1;
    shoot(r, block, off_axis);
    const std::vector<call> bent = {call::phen_eval, call::to_camera, call::from_camera,
                                    call::trace_eye};
    const std::vector<call> straight = {call::trace_eye};
    EXPECT_EQ(kinds(r), c.attached ? bent : straight)
        << "has_tags " << int(c.has_tags) << " tag " << c.tag;
  }
}

TEST_F(ModuleTest, AnyNonZeroEnableBendsAndZeroTracesAsReceived) {
  lens_block block = test_support::make_block(barrel);
  init_instance(block, film_35mm);
  // Negative values and both integer limits rule out a test for 1 or for a positive value.
  for (int32_t enable : {0, 1, -1, 2, INT_MIN, INT_MAX}) {
    // The block is edited without another init: enable is read from it on each ray, and the set
    // stays valid.
    block.enable = enable;
    for (miBoolean traced : {miFALSE, miTRUE, 5}) {
      eye_ray r(film_35mm, &block);
      r.state.org = miVector{1.5f, -2.0f, 8.0f};
      r.host.trace_result = traced;
      EXPECT_EQ(shoot(r, block, off_axis), traced) << "the trace's boolean is the result";
      const auto &trace = r.host.calls.back();
      ASSERT_EQ(trace.what, call::trace_eye);
      EXPECT_EQ(trace.org, &r.state.org);
      // In a trace record, in holds the origin and out the direction; the next line checks that
      // the state's own origin was left alone.
      EXPECT_TRUE(same_bits(miVector{1.5f, -2.0f, 8.0f}, trace.in));
      EXPECT_TRUE(same_bits(miVector{1.5f, -2.0f, 8.0f}, r.state.org));
      // The test host writes the traced direction into the colour, so result.r equal to out.x
      // shows that the colour was passed on.
      EXPECT_EQ(r.result.r, trace.out.x) << "the colour is the traced ray's";
      if (enable == 0) {
        EXPECT_EQ(r.host.calls.size(), 1u);
        EXPECT_EQ(trace.dir, &r.state.dir);
        EXPECT_TRUE(same_bits(off_axis, trace.out));
      } else {
        EXPECT_EQ(kinds(r),
                  (std::vector<call>{call::to_camera, call::from_camera, call::trace_eye}))
            << "enable " << enable;
        EXPECT_TRUE(same_bits(expected_trace(film_35mm, barrel, off_axis), trace.out));
      }
    }
  }
}

TEST_F(ModuleTest, AttachedEnableIsEvaluatedOnEveryRay) {
  // Enable is 0 in the block, so a bent ray must follow the host's answer.
  lens_block block = test_support::make_block(barrel, 0);
  block.tags[5] = 3;
  init_instance(block, film_35mm);
  // Changes in both directions and a repeated 0 would expose an answer kept from an earlier ray.
  const int32_t sequence[] = {1, 0, 0, -5, 0, 1};
  eye_ray r(film_35mm, &block);
  r.host.enable_sequence.assign(std::begin(sequence), std::end(sequence));
  for (int32_t enable : sequence) {
    shoot(r, block, off_axis);
    EXPECT_EQ(r.host.calls.front().what, call::phen_eval);
    // An enabled ray makes four calls: evaluation, two conversions and trace. A disabled one makes
    // the evaluation and the trace.
    EXPECT_EQ(r.host.calls.size(), enable ? 4u : 2u) << "enable " << enable;
  }
}

TEST_F(ModuleTest, OneRayConvertsToCameraThenBackThenTracesFromTheStateOrigin) {
  lens_block block = test_support::make_block(barrel);
  init_instance(block, film_35mm);
  eye_ray r(film_35mm, &block);
  const miVector origin{0.25f, 3.0f, -1.0f};
  r.state.org = origin;
  shoot(r, block, off_axis);

  ASSERT_EQ(kinds(r), (std::vector<call>{call::to_camera, call::from_camera, call::trace_eye}));
  const auto &to = r.host.calls[0], &from = r.host.calls[1], &trace = r.host.calls[2];
  EXPECT_TRUE(same_bits(off_axis, to.in));
  EXPECT_TRUE(same_bits(off_axis, r.state.dir)) << "the state's direction is not written";
  // The bent camera-space direction goes back to internal space, and that is
  // what is traced, from the state's own origin.
  const reference::set set = reference::coefficients(film_35mm, barrel);
  // The reference starts from the recorded conversion result, so each hop is checked against the
  // one before it; expected_trace() below then checks the whole path from the state's direction.
  const miVector bent_camera = test_support::vec(reference::bend(set, test_support::ref(to.out)));
  EXPECT_TRUE(same_bits(bent_camera, from.in));
  EXPECT_TRUE(same_bits(from.out, trace.out));
  EXPECT_TRUE(same_bits(expected_trace(film_35mm, barrel, off_axis), trace.out));
  EXPECT_EQ(trace.org, &r.state.org);
  EXPECT_TRUE(same_bits(origin, trace.in));
}

TEST_F(ModuleTest, InstancesKeepTheirOwnSetsAndUnknownBlocksUseTheNewest) {
  const reference::camera wide{18.0f, 36.0f, 1.5f, 0.5f, -0.25f};
  const reference::lens pincushion{0.15f, 0.8f, 0.05f, -0.05f, 0.0f};
  lens_block left = test_support::make_block(barrel);
  lens_block right = test_support::make_block(pincushion);
  lens_block never = test_support::make_block(barrel);
  init_instance(left, film_35mm);
  init_instance(right, wide);

  // All three rays carry film_35mm, yet the second must match wide: the camera that counts is the
  // one given at init.
  eye_ray a(film_35mm, &left), b(film_35mm, &right), c(film_35mm, &never);
  shoot(a, left, off_axis);
  shoot(b, right, off_axis);
  // This block holds barrel values but had no init, so it is bent by the set made last, that of
  // right.
  shoot(c, never, off_axis);
  EXPECT_TRUE(same_bits(expected_trace(film_35mm, barrel, off_axis), a.host.calls.back().out));
  EXPECT_TRUE(same_bits(expected_trace(wide, pincushion, off_axis), b.host.calls.back().out));
  EXPECT_TRUE(same_bits(expected_trace(wide, pincushion, off_axis), c.host.calls.back().out));

  // Initialising an instance again replaces its set.
  init_instance(left, wide);
  eye_ray again(film_35mm, &left);
  shoot(again, left, off_axis);
  // Expects wide with barrel, a pair neither earlier init produced, so a kept or mixed-up set
  // would show.
  EXPECT_TRUE(same_bits(expected_trace(wide, barrel, off_axis), again.host.calls.back().out));
}
