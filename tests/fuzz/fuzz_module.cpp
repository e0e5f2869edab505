// The module's whole path under arbitrary input: the renderer's protocol
// (optional handle change, init without and with a block, ray calls, exit)
// through the real module loaded with dlopen, with every camera value,
// parameter, tag answer and direction taken bit for bit from the input.
//
// The host functions below check what the module hands the renderer and
// abort on a violation:
//  - a traced direction is finite and not zero, unless it is bit for bit the
//    direction the renderer handed in (which is then the renderer's own: the
//    module traces a ray it cannot bend as received, and a renderer that
//    sends a NaN direction gets its NaN back, not one the module made);
//  - a disabled ray is traced exactly as received;
//  - the origin is always the state's own, bit for bit;
//  - at most one trace per ray call; mi_phen_eval only for a parameter of
//    the block being called; the state is left as it was.
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quLensBend_params.h"
#include "mi_functions.h"

namespace {

struct call_context {
  const void *block = nullptr;  // the block of the current call
  miVector received_dir{};
  miVector received_org{};
  bool disabled = false;  // the current ray's enable is false
  int traces = 0;
  uint32_t answers[6] = {};      // mi_phen_eval's values, by slot
  uint8_t null_answers = 0;      // slots for which it answers null
};

void fail(const char *what) {
  fprintf(stderr, "fuzz_module: %s\n", what);
  abort();
}

uint32_t bits_of(float f) {
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  return b;
}
bool same(const miVector &a, const miVector &b) {
  return bits_of(a.x) == bits_of(b.x) && bits_of(a.y) == bits_of(b.y) &&
         bits_of(a.z) == bits_of(b.z);
}
bool usable(const miVector &v) {
  const uint32_t c[3] = {bits_of(v.x), bits_of(v.y), bits_of(v.z)};
  bool nonzero = false;
  for (uint32_t b : c) {
    if ((b & 0x7f800000u) == 0x7f800000u) return false;
    if (b & 0x7fffffffu) nonzero = true;
  }
  return nonzero;
}

call_context *context_of(miState *state) {
  if (!state || !state->host_data) fail("a host function got a state without host data");
  return static_cast<call_context *>(state->host_data);
}

}  // namespace

extern "C" MI_HOST_API void mi_vector_to_camera(miState *state, miVector *out, const miVector *in) {
  context_of(state);
  *out = *in;
}

extern "C" MI_HOST_API void mi_vector_from_camera(miState *state, miVector *out,
                                                  const miVector *in) {
  context_of(state);
  *out = *in;
}

extern "C" MI_HOST_API miBoolean mi_trace_eye(miColor *result, miState *state, const miVector *org,
                                              const miVector *dir) {
  call_context *c = context_of(state);
  if (++c->traces > 1) fail("more than one trace for one ray call");
  if (!same(*org, c->received_org)) fail("the origin is not the state's own");
  if (c->disabled && !same(*dir, c->received_dir)) fail("a disabled ray was not traced as received");
  if (!usable(*dir) && !same(*dir, c->received_dir))
    fail("the module made a non-finite or zero direction");
  *result = miColor{1, 1, 1, 1};
  return miTRUE;
}

extern "C" MI_HOST_API void *mi_phen_eval(miState *state, void *param) {
  call_context *c = context_of(state);
  const long offset = static_cast<const char *>(param) - static_cast<const char *>(c->block);
  if (!c->block || offset < 0 || offset >= 24 || offset % 4)
    fail("mi_phen_eval for something that is not a parameter of the called block");
  if (c->null_answers & (1u << (offset / 4))) return nullptr;
  return &c->answers[offset / 4];
}

namespace {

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

// The block as the renderer lays it out, tags after it.
struct block {
  quLensBend_params params;
  int32_t tags[6];
};
static_assert(sizeof(block) == 48, "block and tags");

// The entry points, called through the renderer's generic shader types; with
// clang, -fsanitize=function checks that the module defines them so.
using shade_fn = mi_shader_fn;
using init_fn = mi_shader_init_fn;
using exit_fn = mi_shader_exit_fn;

struct module_api {
  void *handle = nullptr;
  mi_shader_version_fn *version = nullptr;
  shade_fn *shade = nullptr;
  init_fn *init = nullptr;
  exit_fn *exit = nullptr;
  mi_set_module_handle_fn *set_module_handle = nullptr;
};

const module_api &module() {
  static const module_api api = [] {
    module_api m;
    const char *path = getenv("QLB_FUZZ_MODULE");
    if (!path) path = QLB_MODULE_PATH;
    m.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m.handle) {
      fprintf(stderr, "fuzz_module: cannot load %s: %s\n", path, dlerror());
      abort();
    }
    m.version = reinterpret_cast<mi_shader_version_fn *>(dlsym(m.handle, "quLensBend_version"));
    m.shade = reinterpret_cast<shade_fn *>(dlsym(m.handle, "quLensBend"));
    m.init = reinterpret_cast<init_fn *>(dlsym(m.handle, "quLensBend_init"));
    m.exit = reinterpret_cast<exit_fn *>(dlsym(m.handle, "quLensBend_exit"));
    m.set_module_handle =
        reinterpret_cast<mi_set_module_handle_fn *>(dlsym(m.handle, "miSetModuleHandle"));
    if (!m.version || !m.shade || !m.init || !m.exit || !m.set_module_handle ||
        m.version() != QLB_SHADER_VERSION) {
      fprintf(stderr, "fuzz_module: %s lacks an entry point or is not version %d\n", path,
              QLB_SHADER_VERSION);
      abort();
    }
    return m;
  }();
  return api;
}

void read_block(reader &r, block &b) {
  b.params.distortion = r.number();
  b.params.squeeze = r.number();
  b.params.curvature_x = r.number();
  b.params.curvature_y = r.number();
  b.params.quartic = r.number();
  b.params.enable = int32_t(r.word());
  for (int32_t &t : b.tags) {
    // Mostly not attached, so that the block's own values get through.
    const uint8_t kind = r.byte();
    t = kind < 128 ? 0 : kind < 160 ? -2 : int32_t(kind);
  }
}

void expect_unchanged(const miState &before, const miState &after) {
  if (memcmp(&before, &after, sizeof before) != 0) fail("a call changed the state");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const module_api &m = module();
  reader r{data, size};

  const uint8_t flags = r.byte();
  // Where the host functions are looked up: the global scope, this
  // executable, or the module itself, which has none of them.
  switch ((flags >> 1) & 3) {
    case 1: m.set_module_handle(nullptr); break;
    case 2: {
      static void *const self = dlopen(nullptr, RTLD_NOW);
      m.set_module_handle(self);
      break;
    }
    case 3: m.set_module_handle(m.handle); break;
    default: break;
  }

  miCamera camera;
  camera.focal = r.number();
  camera.aperture = r.number();
  camera.aspect = r.number();
  camera.x_offset = r.number();
  camera.y_offset = r.number();
  camera.x_resolution = int32_t(r.word());
  camera.y_resolution = int32_t(r.word());

  miShader shader{};
  shader.has_tags = (flags & 1) ? 1 : 0;
  shader.tag_offset = 24;

  // Up to three blocks: two initialised (the second only if the input says
  // so), the third never.
  block blocks[3];
  const int initialised = (flags & 0x10) ? 2 : 1;
  for (block &b : blocks) read_block(r, b);

  call_context context;
  for (uint32_t &a : context.answers) a = r.word();
  context.null_answers = r.byte();

  miState state{};
  state.camera = &camera;
  state.shader = &shader;
  state.host_data = &context;
  // The run begins (or, for a host that skips it, does not) once, before
  // its instances.
  if (flags & 0x20) {
    miBoolean request = miFALSE;
    const miState before = state;
    m.init(&state, nullptr, &request);
    expect_unchanged(before, state);
  }
  for (int i = 0; i < initialised; ++i) {
    miBoolean request = miFALSE;
    context.block = &blocks[i];
    const miState before = state;
    m.init(&state, &blocks[i].params, &request);
    expect_unchanged(before, state);
    if (context.traces) fail("initialisation traced a ray");
  }
  if (flags & 0x40) {
    // The first instance initialised again, with other values: its set is
    // replaced while the other's stays.
    blocks[0].params.distortion = r.number();
    blocks[0].params.squeeze = r.number();
    blocks[0].params.quartic = r.number();
    miBoolean request = miFALSE;
    context.block = &blocks[0];
    m.init(&state, &blocks[0].params, &request);
    if (context.traces) fail("initialisation traced a ray");
  }

  for (int ray = 0; ray < 64 && !r.empty(); ++ray) {
    const uint8_t select = r.byte();
    block &b = blocks[select % 3];
    state.dir = miVector{r.number(), r.number(), r.number()};
    state.org = miVector{r.number(), r.number(), r.number()};
    if (select & 0x80) context.answers[5] = r.word();  // a new enable answer
    context.block = &b;
    context.received_dir = state.dir;
    context.received_org = state.org;
    context.traces = 0;
    // What the module will read for enable: the block's value, or the answer
    // of mi_phen_eval when the parameter is attached.
    const bool attached = shader.has_tags == 1 && b.tags[5] != 0 && b.tags[5] != -2;
    context.disabled = attached ? context.answers[5] == 0 : b.params.enable == 0;
    miColor result{};
    const miState before = state;
    m.shade(&result, &state, &b.params);
    expect_unchanged(before, state);
  }

  // The end of the run: every set is released (LeakSanitizer would see any
  // left over) and the next input starts with none.
  context.block = nullptr;
  for (int i = 0; i < initialised; ++i) m.exit(&state, &blocks[i].params);
  m.exit(nullptr, nullptr);
  m.set_module_handle(nullptr);
  return 0;
}
