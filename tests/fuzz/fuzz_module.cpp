// The module's whole path under arbitrary input: the renderer's protocol
// (optional handle change, init without and with a block, ray calls, exit)
// through the real module loaded with dlopen, with every camera value,
// parameter, tag answer and direction taken bit for bit from the input.
//
// The host functions are the tests' recording host (tests/support); after
// every entry point call the harness checks what the module handed the
// renderer and aborts on a violation:
//  - a traced direction is finite and not zero, unless it is bit for bit the
//    direction the renderer handed in (which is then the renderer's own: the
//    module traces a ray it cannot bend as received, and a renderer that
//    sends a NaN direction gets its NaN back, not one the module made);
//  - a disabled ray is traced exactly as received;
//  - the origin is always the state's own, bit for bit;
//  - at most one trace per ray call; mi_phen_eval only for a parameter of
//    the block being called; every host call with the state and its host
//    data; the state is left as it was.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/support/loaded_module.h"

using namespace test_support;

namespace {

void fail(const char *what) {
  fprintf(stderr, "fuzz_module: %s\n", what);
  abort();
}

// What the current call may hand the renderer.
struct expectation {
  miVector received_dir{};
  miVector received_org{};
  bool disabled = false;  // the current ray's enable is false
};

// The host calls one entry point call made, against the rules above.
void check_calls(const host_context &host, const expectation &e) {
  if (calls_without_context() != 0) fail("a host function got a state without host data");
  if (host.stray_evaluations)
    fail("mi_phen_eval for something that is not a parameter of the called block");
  if (host.traces() > 1) fail("more than one trace for one ray call");
  for (const record &trace : host.calls) {
    if (trace.what != call::trace_eye) continue;
    if (!identical(trace.in, e.received_org)) fail("the origin is not the state's own");
    if (e.disabled && !identical(trace.out, e.received_dir))
      fail("a disabled ray was not traced as received");
    if (!usable(trace.out) && !identical(trace.out, e.received_dir))
      fail("the module made a non-finite or zero direction");
  }
}

// Bytes of the input, zeros once it runs out.
struct reader {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  bool empty() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint32_t word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= uint32_t(byte()) << (8 * i);
    return w;
  }
  float number() {
    const uint32_t w = word();
    float f;
    memcpy(&f, &w, sizeof f);
    return f;
  }
};

void read_block(reader &r, lens_block &b) {
  b.distortion = r.number();
  b.squeeze = r.number();
  b.curvature_x = r.number();
  b.curvature_y = r.number();
  b.quartic = r.number();
  b.enable = int32_t(r.word());
  for (int32_t &t : b.tags) {
    // Mostly not attached, so that the block's own values get through.
    const uint8_t kind = r.byte();
    t = kind < 128 ? 0 : kind < 160 ? -2 : int32_t(kind);
  }
}

void expect_unchanged(const miState &before, const miState &after) {
  if (memcmp(&before, &after, sizeof before) != 0) fail("a call changed the state");
}

// The module, loaded once; called through the renderer's generic shader
// types, so that with clang -fsanitize=function checks that the module
// defines its entry points so.
const loaded_module &module() {
  static const loaded_module *const api = [] {
    const char *path = getenv("QLB_FUZZ_MODULE");
    if (!path) path = QLB_MODULE_PATH;
    static loaded_module m(path);
    if (!m.is_open()) {
      fprintf(stderr, "fuzz_module: cannot load %s: %s\n", path, m.error().c_str());
      abort();
    }
    if (m.version() != QLB_SHADER_VERSION) {
      fprintf(stderr, "fuzz_module: %s is not version %d\n", path, QLB_SHADER_VERSION);
      abort();
    }
    return &m;
  }();
  return *api;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const loaded_module &m = module();
  reader r{data, size};

  const uint8_t flags = r.byte();
  // Where the host functions are looked up: the global scope, this
  // executable, or the module itself, which has none of them.
  switch ((flags >> 1) & 3) {
    case 1:
      m.set_module_handle(nullptr);
      break;
    case 2:
      m.set_module_handle(executable_handle());
      break;
    case 3:
      m.set_module_handle(m.handle());
      break;
    default:
      break;
  }

  miCamera camera;
  camera.focal = r.number();
  camera.aperture = r.number();
  camera.aspect = r.number();
  camera.x_offset = r.number();
  camera.y_offset = r.number();
  camera.x_resolution = int32_t(r.word());
  camera.y_resolution = int32_t(r.word());
  eye_ray ray(camera);
  ray.shader.has_tags = (flags & 1) ? 1 : 0;
  miState &state = ray.state;
  host_context &host = ray.host;

  // Up to three blocks: two initialised (the second only if the input says
  // so), the third never.
  lens_block blocks[3];
  const int initialised = (flags & 0x10) ? 2 : 1;
  for (lens_block &b : blocks) read_block(r, b);

  for (uint32_t &a : host.attached) a = r.word();
  host.unanswered = r.byte();

  const expectation no_ray;
  // The run begins (or, for a host that skips it, does not) once, before
  // its instances.
  if (flags & 0x20) {
    miBoolean request = miFALSE;
    host.calls.clear();
    const miState before = state;
    m.init(&state, nullptr, &request);
    expect_unchanged(before, state);
    if (host.traces()) fail("initialisation traced a ray");
    check_calls(host, no_ray);
  }
  for (int i = 0; i < initialised; ++i) {
    miBoolean request = miFALSE;
    host.block = &blocks[i];
    host.calls.clear();
    const miState before = state;
    m.init(&state, &blocks[i], &request);
    expect_unchanged(before, state);
    if (host.traces()) fail("initialisation traced a ray");
    check_calls(host, no_ray);
  }
  if (flags & 0x40) {
    // The first instance initialised again, with other values: its set is
    // replaced while the other's stays.
    blocks[0].distortion = r.number();
    blocks[0].squeeze = r.number();
    blocks[0].quartic = r.number();
    miBoolean request = miFALSE;
    host.block = &blocks[0];
    host.calls.clear();
    m.init(&state, &blocks[0], &request);
    if (host.traces()) fail("initialisation traced a ray");
    check_calls(host, no_ray);
  }

  for (int i = 0; i < 64 && !r.empty(); ++i) {
    const uint8_t select = r.byte();
    lens_block &b = blocks[select % 3];
    state.dir = miVector{r.number(), r.number(), r.number()};
    state.org = miVector{r.number(), r.number(), r.number()};
    if (select & 0x80) host.attached[5] = r.word();  // a new enable answer
    host.block = &b;
    host.calls.clear();
    expectation e;
    e.received_dir = state.dir;
    e.received_org = state.org;
    // What the module will read for enable: the block's value, or the answer
    // of mi_phen_eval when the parameter is attached.
    const bool attached = ray.shader.has_tags == 1 && b.tags[5] != 0 && b.tags[5] != -2;
    e.disabled = attached ? host.attached[5] == 0 : b.enable == 0;
    const miState before = state;
    m.shade(&ray.result, &state, &b);
    expect_unchanged(before, state);
    check_calls(host, e);
  }

  // The end of the run: every set is released (LeakSanitizer would see any
  // left over) and the next input starts with none.
  host.block = nullptr;
  host.calls.clear();
  for (int i = 0; i < initialised; ++i) m.exit(&state, &blocks[i]);
  m.exit(nullptr, nullptr);
  if (host.traces()) fail("the end of the run traced a ray");
  check_calls(host, no_ray);
  m.set_module_handle(nullptr);
  return 0;
}
