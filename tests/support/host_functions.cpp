// The host functions. Compiled into each test executable that plays the
// renderer (QLB_TEST_HOST_ID 1, exported by the executable) and into the
// alternative host library (QLB_TEST_HOST_ID 2), which a test hands to the
// module with miSetModuleHandle.
#include <atomic>

#include "tests/support/host.h"

#ifndef QLB_TEST_HOST_ID
#define QLB_TEST_HOST_ID 1
#endif

using namespace test_support;

namespace {

constexpr int this_host = QLB_TEST_HOST_ID;

// Each build its own: a global of one name in the executable and in the
// alternative library would be two definitions of one object.
std::atomic<int> without_context{0};

host_context *context_of(miState *state) {
  if (state && state->host_data) return static_cast<host_context *>(state->host_data);
  without_context.fetch_add(1);
  return nullptr;
}

}  // namespace

#if QLB_TEST_HOST_ID == 1
int test_support::calls_without_context() { return without_context.load(); }
#endif

extern "C" MI_HOST_API void mi_vector_to_camera(miState *state, miVector *out, const miVector *in) {
  const miVector v = *in;
  *out = to_camera(v);
  if (host_context *h = context_of(state))
    h->calls.push({call::to_camera, this_host, state, v, *out, nullptr, nullptr, nullptr});
}

extern "C" MI_HOST_API void mi_vector_from_camera(miState *state, miVector *out,
                                                  const miVector *in) {
  const miVector v = *in;  // out may be in
  *out = from_camera(v);
  if (host_context *h = context_of(state))
    h->calls.push({call::from_camera, this_host, state, v, *out, nullptr, nullptr, nullptr});
}

extern "C" MI_HOST_API miBoolean mi_trace_eye(miColor *result, miState *state, const miVector *org,
                                              const miVector *dir) {
  *result = miColor{dir->x, dir->y, dir->z, 1.0f};
  host_context *h = context_of(state);
  if (!h) return miTRUE;
  if (h->in_host) h->in_host(h->in_host_arg);
  h->calls.push({call::trace_eye, this_host, state, *org, *dir, org, dir, nullptr});
  return h->trace_result;
}

extern "C" MI_HOST_API void *mi_phen_eval(miState *state, void *param) {
  host_context *h = context_of(state);
  if (!h) return nullptr;
  if (h->in_host) h->in_host(h->in_host_arg);
  h->calls.push({call::phen_eval, this_host, state, {}, {}, nullptr, nullptr, param});
  const uintptr_t base = reinterpret_cast<uintptr_t>(h->block);
  const uintptr_t at = reinterpret_cast<uintptr_t>(param);
  if (!h->block || at < base || at - base >= 24 || (at - base) % 4) {
    h->stray_evaluations += 1;
    return nullptr;
  }
  const size_t slot = static_cast<size_t>(at - base) / 4;
  if (h->unanswered & (1u << slot)) return nullptr;
  if (slot == 5 && h->enable_next < h->enable_sequence.size())
    h->attached[5] = static_cast<uint32_t>(h->enable_sequence[h->enable_next++]);
  return &h->attached[slot];
}
