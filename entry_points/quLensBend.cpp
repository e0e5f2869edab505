// The module's boundary: the entry points through which the renderer drives
// the shader. Nothing else is exported.
#include <type_traits>

#include "bend_eye_ray.h"
#include "binding.h"
#include "export.h"
#include "instance_sets.h"
#include "model/derive_coefficients.h"
#include "param_eval.h"
#include "quLensBend_params.h"

// [thread-safe]
QLB_EXPORT int quLensBend_version(void) { return QLB_SHADER_VERSION; }

// Without a block: begins a run and asks the renderer for one call per shader
// instance. With a block: reads the camera, evaluates the five scalars in
// block order with this state, and stores the instance's coefficient set.
// [initialisation]
//
// The block arrives as void *, the type through which the renderer calls
// every shader (mi_shader_init_fn and the others): a call through a pointer
// of another type would be undefined.
QLB_EXPORT void quLensBend_init(miState *state, void *block, miBoolean *init_req) {
  quLensBend_params *params = static_cast<quLensBend_params *>(block);
  if (!params) {
    instance_sets::begin_run();
    *init_req = miTRUE;
    return;
  }

  const miCamera &camera = *state->camera;
  const float focal = camera.focal;
  const float aperture = camera.aperture;
  const float aspect = camera.aspect;
  const float x_offset = camera.x_offset;
  const float y_offset = camera.y_offset;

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

  instance_sets::store(params, model::derive_coefficients(focal, aperture, aspect, x_offset,
                                                          y_offset, values[0], values[1],
                                                          values[2], values[3], values[4]));
}

// One eye ray: bent when enable is true, traced as received otherwise.
// [thread-safe: render threads]
QLB_EXPORT miBoolean quLensBend(miColor *result, miState *state, void *block) {
  const quLensBend_params *params = static_cast<const quLensBend_params *>(block);
  const miBoolean *enable = host::eval_param(state, &params->enable);
  if (!enable) return miFALSE;

  if (!*enable) {
    mi_trace_eye_fn *trace_eye = host::trace_eye();
    if (!trace_eye) return miFALSE;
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

// The exports have exactly the types the renderer calls them through.
static_assert(std::is_same<decltype(quLensBend), mi_shader_fn>::value, "shader type");
static_assert(std::is_same<decltype(quLensBend_init), mi_shader_init_fn>::value, "init type");
static_assert(std::is_same<decltype(quLensBend_exit), mi_shader_exit_fn>::value, "exit type");
static_assert(std::is_same<decltype(quLensBend_version), mi_shader_version_fn>::value, "version");
static_assert(std::is_same<decltype(miSetModuleHandle), mi_set_module_handle_fn>::value, "handle");
