// A host for boundary tests: provides the renderer's functions, exported from
// the test executable, and records every call the module makes.
//
// Camera space is internal space turned a quarter turn about z, so that a
// module that skipped a conversion would bend the wrong axis:
//   to camera (x, y, z) -> (y, -x, z),  from camera (x, y, z) -> (-y, x, z).
#pragma once

#include <stdint.h>

#include <vector>

#include "mi_functions.h"
#include "support/reference.h"

namespace test_host {

enum class call { to_camera, from_camera, trace_eye, phen_eval };

struct record {
  call what;
  miState *state;
  miVector in;               // conversions: the input; trace: the origin
  miVector out;              // conversions: the output; trace: the direction
  const miVector *org;       // trace: the pointers handed over
  const miVector *dir;
  const void *param;         // phen_eval
};

// The parameter block as a renderer lays it out from quLensBend.mi, with the
// tag block after it, so one tag offset serves every parameter.
struct lens_block {
  float distortion, squeeze, curvature_x, curvature_y, quartic;
  int32_t enable;
  int32_t tags[6];
};
constexpr int32_t tag_offset = 6 * 4;

// What the host knows of one ray (or one initialisation): hung on the state's
// host_data.
struct context {
  std::vector<record> calls;
  miBoolean trace_result = miTRUE;
  const lens_block *block = nullptr;
  // Values mi_phen_eval hands back for attached parameters, by slot; for
  // enable, a sequence consumed one per evaluation when not empty.
  uint32_t attached[6] = {};
  std::vector<int32_t> enable_sequence;
  size_t enable_next = 0;
};

// One ray's whole world: camera, shader record, state and context.
struct ray {
  miCamera camera{};
  miShader shader{};
  miState state{};
  context ctx;
  miColor result{};

  ray(const reference::camera &cam, const lens_block *block);
  ray(const ray &) = delete;
  ray &operator=(const ray &) = delete;
};

miVector to_camera(const miVector &v);
miVector from_camera(const miVector &v);

inline miVector vec(const reference::vec3 &v) { return miVector{v.x, v.y, v.z}; }
inline reference::vec3 ref(const miVector &v) { return reference::vec3{v.x, v.y, v.z}; }

lens_block make_block(const reference::lens &lens, int32_t enable = 1);

}  // namespace test_host
