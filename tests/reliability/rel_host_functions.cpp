// The host functions. Compiled into each test executable (REL_HOST_ID 1) and
// into the alternative host library (REL_HOST_ID 2), which a test hands to
// the module with miSetModuleHandle.
#include "rel_host.h"

#ifndef REL_HOST_ID
#define REL_HOST_ID 1
#endif

namespace {
// Null for a null state or one with no host_data, so callers need only the one test before they
// record anything.
rel::ray_log *log_of(miState *state) {
  return state ? static_cast<rel::ray_log *>(state->host_data) : nullptr;
}
}  // namespace

// Camera space equals internal space in this host, so directions reach the trace call without a
// change of axes.
extern "C" MI_HOST_API void mi_vector_to_camera(miState *, miVector *out, const miVector *in) {
  *out = *in;
}

extern "C" MI_HOST_API void mi_vector_from_camera(miState *, miVector *out, const miVector *in) {
  *out = *in;
}

extern "C" MI_HOST_API miBoolean mi_trace_eye(miColor *result, miState *state, const miVector *org,
                                              const miVector *dir) {
  *result = miColor{dir->x, dir->y, dir->z, 1.0f};
  if (rel::ray_log *log = log_of(state)) {
    // The hook runs before the fields below are written, so during it the log still holds the
    // values from before this ray.
    if (log->in_host) log->in_host(log->in_host_arg);
    log->host_id = REL_HOST_ID;
    log->traces += 1;
    log->org = *org;
    log->dir = *dir;
  }
  return miTRUE;
}

extern "C" MI_HOST_API void *mi_phen_eval(miState *state, void *param) {
  rel::ray_log *log = log_of(state);
  if (!log || !log->block) return nullptr;
  if (log->in_host) log->in_host(log->in_host_arg);
  const long offset = static_cast<const char *>(param) - reinterpret_cast<const char *>(log->block);
  // Accepts only the starts of six four-byte parameters: offset 20 gives attached[5], while 22 and
  // 24 give null.
  if (offset < 0 || offset >= 24 || offset % 4) return nullptr;
  return &log->attached[offset / 4];
}
