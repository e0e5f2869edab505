// A renderer in miniature, compiled against either header the module can be
// built against: our stand-in (host/mi_functions.h) or, with
// PROBE_SECOND_STAND_IN, the test renderer's header (renderer/shader.h), whose
// records are laid out otherwise. Each build of it fills its own header's
// records by name, exports the host functions, loads the module built against
// the same header and drives it through the worked examples, the table of
// rays and the tag table.
//
// It checks every bent ray against expected bits (the table's, or the
// independent reference's) and the path of every tag case against the rule,
// and prints each result as one line: scripts/stages/15-renderer-header.sh
// compares the lines of the two builds.
//
// Usage: sdk_probe MODULE BEND_CASES; exit 0 when every check holds.
#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/reference.h"

#ifdef PROBE_SECOND_STAND_IN
#include "tests/sdk/renderer/shader.h"
// Its declarations take every vector without const.
#define PROBE_IN_VECTOR miVector
#define PROBE_TAG_FLAG tagged_parameters
#define PROBE_TAG_OFFSET parameter_tag_delta
typedef miFunction probe_shader_record;
// The tags lie before the parameters: a negative offset.
constexpr bool tags_before_block = true;
#else
#include "mi_functions.h"
#define PROBE_IN_VECTOR const miVector
#define PROBE_TAG_FLAG has_tags
#define PROBE_TAG_OFFSET tag_offset
typedef miShader probe_shader_record;
constexpr bool tags_before_block = false;
#endif

namespace {

// The module's entry points, as a renderer calls every shader.
typedef miBoolean shader_fn(miColor *, miState *, void *);
typedef void shader_init_fn(miState *, void *, miBoolean *);
typedef void shader_exit_fn(miState *, void *);
typedef int shader_version_fn(void);
typedef void set_module_handle_fn(void *);

// The parameter block as a renderer lays it out from quLensBend.mi, with a
// tag for each parameter at one offset from it: after the block, or before.
struct tagged_block {
  int32_t tags_before[6];
  float distortion, squeeze, curvature_x, curvature_y, quartic;
  int32_t enable;
  int32_t tags_after[6];

  void *params() { return &distortion; }
  const void *params() const { return &distortion; }
  int32_t *tags() { return tags_before_block ? tags_before : tags_after; }
  int32_t tag_offset() const { return tags_before_block ? -24 : 24; }
};

// What the host functions saw on the current ray.
struct host_log {
  std::string calls;  // one letter per host call: c, f, t, p
  miVector traced_dir{};
  const void *traced_org = nullptr;
  const void *traced_dir_address = nullptr;
  std::vector<long> evaluated;  // byte offsets of evaluated parameters
  const tagged_block *block = nullptr;
  uint32_t attached[6] = {};  // mi_phen_eval's answers, by parameter
};
host_log current;

// Camera space is internal space turned a quarter turn about z, so that a
// skipped conversion bends the wrong axis.
miVector vector(float x, float y, float z) {
  miVector v{};
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}
miVector to_camera(const miVector &v) { return vector(v.y, -v.x, v.z); }
miVector from_camera(const miVector &v) { return vector(-v.y, v.x, v.z); }

}  // namespace

extern "C" {

void mi_vector_to_camera(miState *, miVector *out, PROBE_IN_VECTOR *in) {
  current.calls += 'c';
  *out = to_camera(*in);
}

void mi_vector_from_camera(miState *, miVector *out, PROBE_IN_VECTOR *in) {
  current.calls += 'f';
  *out = from_camera(*in);  // out may be in: the value is made before it is stored
}

miBoolean mi_trace_eye(miColor *result, miState *, PROBE_IN_VECTOR *org, PROBE_IN_VECTOR *dir) {
  current.calls += 't';
  current.traced_dir = *dir;
  current.traced_org = org;
  current.traced_dir_address = dir;
  result->r = dir->x;
  result->g = dir->y;
  result->b = dir->z;
  result->a = 1.0f;
  return 1;
}

void *mi_phen_eval(miState *, void *param) {
  current.calls += 'p';
  const long offset =
      static_cast<const char *>(param) - static_cast<const char *>(current.block->params());
  current.evaluated.push_back(offset);
  return &current.attached[offset / 4];
}

}  // extern "C"

namespace {

int failures = 0;

void fail(const std::string &what) {
  fprintf(stderr, "sdk_probe: %s\n", what.c_str());
  ++failures;
}

std::string hex(float f) {
  char text[16];
  snprintf(text, sizeof text, "%08" PRIx32, reference::bits(f));
  return text;
}
std::string hex(const reference::vec3 &v) { return hex(v.x) + " " + hex(v.y) + " " + hex(v.z); }
reference::vec3 ref(const miVector &v) { return reference::vec3{v.x, v.y, v.z}; }
bool same_bits(const reference::vec3 &a, const reference::vec3 &b) { return hex(a) == hex(b); }

struct module_api {
  void *handle = nullptr;
  shader_fn *shade = nullptr;
  shader_init_fn *init = nullptr;
  shader_exit_fn *exit = nullptr;
  shader_version_fn *version = nullptr;
  set_module_handle_fn *set_module_handle = nullptr;
};
module_api module;

// One ray's (or one initialisation's) world, filled by member name.
struct world {
  miCamera camera{};
  probe_shader_record shader{};
  miState state{};

  world(const reference::camera &c, tagged_block &block) {
    camera.focal = c.focal;
    camera.aperture = c.aperture;
    camera.aspect = c.aspect;
    camera.x_offset = c.x_offset;
    camera.y_offset = c.y_offset;
    shader.PROBE_TAG_FLAG = 1;
    shader.PROBE_TAG_OFFSET = block.tag_offset();
    state.camera = &camera;
    state.shader = &shader;
    state.org = vector(0.25f, -0.5f, 2.0f);
    current = host_log{};
    current.block = &block;
  }
};

tagged_block make_block(const reference::lens &lens, int32_t enable) {
  tagged_block b{};
  b.distortion = lens.distortion;
  b.squeeze = lens.squeeze;
  b.curvature_x = lens.curvature_x;
  b.curvature_y = lens.curvature_y;
  b.quartic = lens.quartic;
  b.enable = enable;
  return b;
}

// The renderer's initialisation of one instance: first without a block,
// then, as the module asks, with it. Returns the calls it caused.
std::string init_instance(tagged_block &block, const reference::camera &camera,
                          const uint32_t attached[5] = nullptr) {
  world w(camera, block);
  if (attached) memcpy(current.attached, attached, 5 * sizeof(uint32_t));
  miBoolean request = 0;
  module.init(&w.state, nullptr, &request);
  if (request != 1) fail("initialisation without a block did not ask for instances");
  module.init(&w.state, block.params(), &request);
  return current.calls;
}

// One eye ray with a camera-space direction, through the whole protocol;
// returns the traced direction in camera space (current holds the rest).
reference::vec3 shoot(const reference::camera &camera, tagged_block &block,
                      const reference::vec3 &dir_camera, miBoolean *traced = nullptr) {
  world w(camera, block);
  w.state.dir = from_camera(vector(dir_camera.x, dir_camera.y, dir_camera.z));
  miColor result{};
  const miBoolean r = module.shade(&result, &w.state, block.params());
  if (traced) *traced = r;
  if (current.traced_org && current.traced_org != &w.state.org)
    fail("a ray was not traced from the state's own origin");
  return ref(to_camera(current.traced_dir));
}

bool load(const char *path) {
  module.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module.handle) {
    fprintf(stderr, "sdk_probe: cannot load %s: %s\n", path, dlerror());
    return false;
  }
  module.shade = reinterpret_cast<shader_fn *>(dlsym(module.handle, "quLensBend"));
  module.init = reinterpret_cast<shader_init_fn *>(dlsym(module.handle, "quLensBend_init"));
  module.exit = reinterpret_cast<shader_exit_fn *>(dlsym(module.handle, "quLensBend_exit"));
  module.version =
      reinterpret_cast<shader_version_fn *>(dlsym(module.handle, "quLensBend_version"));
  module.set_module_handle =
      reinterpret_cast<set_module_handle_fn *>(dlsym(module.handle, "miSetModuleHandle"));
  if (!module.shade || !module.init || !module.exit || !module.version ||
      !module.set_module_handle) {
    fprintf(stderr, "sdk_probe: %s lacks an entry point\n", path);
    return false;
  }
  module.set_module_handle(nullptr);
  return true;
}

void worked_examples() {
  const reference::camera unit{1.0f, 2.0f, 1.0f, 0.0f, 0.0f};
  for (float squeeze : {1.0f, 2.0f}) {
    const reference::lens lens{0.1f, squeeze, 0.0f, 0.0f, 0.0f};
    tagged_block block = make_block(lens, 1);
    init_instance(block, unit);
    const reference::vec3 dir{1.0f, 0.0f, -1.0f};
    const reference::vec3 bent = shoot(unit, block, dir);
    printf("example squeeze %g: %s %s\n", squeeze, hex(bent).c_str(), current.calls.c_str());
    if (!same_bits(bent, reference::bend(reference::coefficients(unit, lens), dir)))
      fail("worked example, squeeze " + std::to_string(squeeze) + ": " + hex(bent));
    module.exit(nullptr, nullptr);
  }
}

void table_of_rays(const char *path) {
  std::ifstream table(path);
  if (!table) {
    fail(std::string("cannot read ") + path);
    return;
  }
  std::string line;
  int rows = 0, line_number = 0;
  while (std::getline(table, line)) {
    ++line_number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string token;
    float v[13];
    for (float &value : v) {
      in >> token;
      value = strtof(token.c_str(), nullptr);
    }
    uint32_t expected[3];
    for (uint32_t &bits : expected) {
      in >> token;
      bits = static_cast<uint32_t>(strtoul(token.c_str(), nullptr, 16));
    }
    if (!in) {
      fail("table line " + std::to_string(line_number) + " is malformed");
      continue;
    }
    const reference::camera camera{v[0], v[1], v[2], v[3], v[4]};
    tagged_block block = make_block(reference::lens{v[5], v[6], v[7], v[8], v[9]}, 1);
    init_instance(block, camera);
    const reference::vec3 bent = shoot(camera, block, reference::vec3{v[10], v[11], v[12]});
    printf("table line %d: %s %s\n", line_number, hex(bent).c_str(), current.calls.c_str());
    const reference::vec3 want{reference::from_bits(expected[0]), reference::from_bits(expected[1]),
                               reference::from_bits(expected[2])};
    if (!same_bits(bent, want))
      fail("table line " + std::to_string(line_number) + ": " + hex(bent) + ", expected " +
           hex(want));
    module.exit(nullptr, nullptr);
    ++rows;
  }
  if (rows < 100) fail("the table has only " + std::to_string(rows) + " rows");
}

const reference::camera film_35mm{35.0f, 36.0f, 1.5f, 0.0f, 0.0f};
const reference::lens barrel{-0.1f, 1.0f, 0.0f, 0.0f, 0.02f};
const reference::vec3 off_axis{0.3f, -4.0f, -30.0f};

void tag_table() {
  // enable is 0 in the block and 1 through the host: the path shows which
  // was read.
  struct tag_case {
    uint8_t flag;
    int32_t tag;
    bool attached;
  };
  const tag_case cases[] = {
      {1, 0, false}, {1, -2, false}, {1, 1, true},  {1, -1, true},
      {1, 7, true},  {0, 7, false},  {2, 7, false}, {255, 1, false},
  };
  for (const tag_case &c : cases) {
    tagged_block block = make_block(barrel, 0);
    init_instance(block, film_35mm);
    block.tags()[5] = c.tag;
    world w(film_35mm, block);
    w.shader.PROBE_TAG_FLAG = c.flag;
    current.attached[5] = 1;
    w.state.dir = from_camera(vector(off_axis.x, off_axis.y, off_axis.z));
    miColor result{};
    const miBoolean traced = module.shade(&result, &w.state, block.params());
    const bool as_received = current.traced_dir_address == &w.state.dir;
    printf("tag flag %d tag %d: %s %s result %d\n", int(c.flag), int(c.tag), current.calls.c_str(),
           hex(ref(current.traced_dir)).c_str(), int(traced));
    const std::string want = c.attached ? "pcft" : "t";
    if (current.calls != want || as_received == c.attached)
      fail("tag flag " + std::to_string(c.flag) + " tag " + std::to_string(c.tag) +
           ": host calls " + current.calls + ", expected " + want);
    module.exit(nullptr, nullptr);
  }

  // The five scalars attached at initialisation: evaluated in block order,
  // and rays bent with the host's values.
  tagged_block block = make_block(reference::lens{0.0f, 1.0f, 0.0f, 0.0f, 0.0f}, 1);
  for (int i = 0; i < 5; ++i) block.tags()[i] = 1 + i;
  const reference::lens attached{0.25f, 1.5f, -0.125f, 0.0625f, -0.03125f};
  const uint32_t values[5] = {
      reference::bits(attached.distortion), reference::bits(attached.squeeze),
      reference::bits(attached.curvature_x), reference::bits(attached.curvature_y),
      reference::bits(attached.quartic)};
  const std::string calls = init_instance(block, film_35mm, values);
  std::string offsets;
  for (long offset : current.evaluated) offsets += " " + std::to_string(offset);
  for (int i = 0; i < 5; ++i) block.tags()[i] = 0;
  const reference::vec3 bent = shoot(film_35mm, block, off_axis);
  printf("attached scalars: init %s at%s; ray %s %s\n", calls.c_str(), offsets.c_str(),
         hex(bent).c_str(), current.calls.c_str());
  if (calls != "ppppp" || offsets != " 0 4 8 12 16")
    fail("attached scalars: calls " + calls + " at" + offsets);
  if (!same_bits(bent, reference::bend(reference::coefficients(film_35mm, attached), off_axis)))
    fail("attached scalars: ray " + hex(bent));
  module.exit(nullptr, nullptr);
}

void enable_off() {
  tagged_block block = make_block(barrel, 0);
  init_instance(block, film_35mm);
  world w(film_35mm, block);
  w.state.dir = vector(0.3f, -4.0f, -30.0f);
  miColor result{};
  const miBoolean traced = module.shade(&result, &w.state, block.params());
  printf("enable off: %s %s result %d\n", current.calls.c_str(),
         hex(ref(current.traced_dir)).c_str(), int(traced));
  if (current.calls != "t" || current.traced_org != &w.state.org ||
      current.traced_dir_address != &w.state.dir)
    fail("enable off: the state's own origin and direction were not traced");
  module.exit(nullptr, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: sdk_probe MODULE BEND_CASES\n");
    return 2;
  }
  if (!load(argv[1])) return 2;
  printf("version %d\n", module.version());
  worked_examples();
  table_of_rays(argv[2]);
  tag_table();
  enable_off();
  dlclose(module.handle);
  if (failures) {
    fprintf(stderr, "sdk_probe: %d checks failed\n", failures);
    return 1;
  }
  return 0;
}
