// The module's boundary: the entry points through which the renderer drives
// the shader. Nothing else is exported.
#include <type_traits>

#include "entry_points/bend_eye_ray.h"
#include "entry_points/export.h"
#include "entry_points/instance_sets.h"
#include "entry_points/quLensBend_params.h"
#include "host/binding.h"
#include "host/param_eval.h"
#include "model/derive_coefficients.h"

// [thread-safe]
QLB_EXPORT int quLensBend_version(void) { return QLB_SHADER_VERSION; }

// Without a block: begins a run and asks the renderer for one call per shader
// instance. With a block: reads the camera, evaluates the five scalars in
// block order with this state, and stores the instance's coefficient set.
// [initialisation]
//
// The block arrives as void *, the type through which the renderer calls
// every shader (see the types at the end): a call through a pointer of
// another type would be undefined.
QLB_EXPORT void quLensBend_init(miState *state, void *block, miBoolean *init_req) {
  quLensBend_params *params = static_cast<quLensBend_params *>(block);
  if (!params) {
    instance_sets::begin_run();
    *init_req = host::boolean_true;
    return;
  }

  const miCamera &camera = *state->camera;
  const model::camera_values camera_values{camera.focal, camera.aperture, camera.aspect,
                                           camera.x_offset, camera.y_offset};

  const miScalar *scalars[5] = {&params->distortion, &params->squeeze, &params->curvature_x,
                                &params->curvature_y, &params->quartic};
  float values[5];
  for (int i = 0; i < 5; ++i) {
    const miScalar *value = host::eval_param(state, scalars[i]);
    // An attached parameter the host cannot evaluate: the instance is left
    // uninitialised and renders with the newest set there is.
    if (!value) return;
    values[i] = *value;
  }

  const model::lens_values lens_values{values[0], values[1], values[2], values[3], values[4]};
  instance_sets::store(params, model::derive_coefficients(camera_values, lens_values));
}

// One eye ray: bent when enable is true, traced as received otherwise.
// [thread-safe: render threads]
QLB_EXPORT miBoolean quLensBend(miColor *result, miState *state, void *block) {
  const quLensBend_params *params = static_cast<const quLensBend_params *>(block);
  const miBoolean *enable = host::eval_param(state, &params->enable);
  if (!enable) return host::boolean_false;

  if (!*enable) {
    host::trace_eye_fn *trace_eye = host::trace_eye();
    if (!trace_eye) return host::boolean_false;
    return trace_eye(result, state, &state->org, &state->dir);
  }
  return bend_eye_ray(result, state, instance_sets::lookup(params));
}

// Called per instance with its block and once without at the end of the run,
// when no ray call of that run can follow. Another run in the process (a
// preview beside a final render) may still be rendering: the sets are
// released when the last run ends. [initialisation]
QLB_EXPORT void quLensBend_exit(miState *state, void *block) {
  (void)state;
  if (!block) instance_sets::end_run();
}

// [main-thread: between renders]
QLB_EXPORT void miSetModuleHandle(void *handle) { host::bind_module(handle); }

// The types through which the renderer calls every shader named N (N, N_init,
// N_exit, N_version) and hands over its module (a dlopen handle on POSIX, an
// HMODULE on Windows): the exports have exactly these types.
namespace {
using shader_fn = miBoolean(miColor *result, miState *state, void *params);
using shader_init_fn = void(miState *state, void *params, miBoolean *init_req);
using shader_exit_fn = void(miState *state, void *params);
using shader_version_fn = int(void);
using set_module_handle_fn = void(void *handle);
}  // namespace
static_assert(std::is_same<decltype(quLensBend), shader_fn>::value, "shader type");
static_assert(std::is_same<decltype(quLensBend_init), shader_init_fn>::value, "init type");
static_assert(std::is_same<decltype(quLensBend_exit), shader_exit_fn>::value, "exit type");
static_assert(std::is_same<decltype(quLensBend_version), shader_version_fn>::value, "version");
static_assert(std::is_same<decltype(miSetModuleHandle), set_module_handle_fn>::value, "handle");
#ifndef QLB_RENDERER_HEADER
// Our own hosts call through the stand-in's types: the same ones.
static_assert(std::is_same<shader_fn, mi_shader_fn>::value &&
                  std::is_same<shader_init_fn, mi_shader_init_fn>::value &&
                  std::is_same<shader_exit_fn, mi_shader_exit_fn>::value &&
                  std::is_same<shader_version_fn, mi_shader_version_fn>::value &&
                  std::is_same<set_module_handle_fn, mi_set_module_handle_fn>::value,
              "stand-in entry point types");
#endif
