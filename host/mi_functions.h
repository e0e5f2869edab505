// Functions that the renderer provides to shaders.
//
// A renderer defines and exports these; the module never links against them.
// It resolves each one by name at run time (see binding.h), so the module
// carries no undefined host symbol.
#pragma once

#include "mi_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* out = in converted from internal to camera space. [thread-safe] */
typedef void mi_vector_to_camera_fn(miState *state, miVector *out, const miVector *in);
/* out = in converted from camera to internal space; out may equal in. [thread-safe] */
typedef void mi_vector_from_camera_fn(miState *state, miVector *out, const miVector *in);
/* Traces an eye ray, writes its colour into result. [thread-safe] */
typedef miBoolean mi_trace_eye_fn(miColor *result, miState *state, const miVector *org,
                                  const miVector *dir);
/* Returns a pointer to the current value of an attached parameter. [thread-safe] */
typedef void *mi_phen_eval_fn(miState *state, void *param);

/* Declarations for a renderer that implements the functions: it defines them
 * with MI_HOST_API so that shaders can find them by name (exported from the
 * executable on Windows, in the global scope on POSIX). */
#ifdef _WIN32
#define MI_HOST_API __declspec(dllexport)
#else
#define MI_HOST_API __attribute__((visibility("default")))
#endif

MI_HOST_API mi_vector_to_camera_fn mi_vector_to_camera;
MI_HOST_API mi_vector_from_camera_fn mi_vector_from_camera;
MI_HOST_API mi_trace_eye_fn mi_trace_eye;
MI_HOST_API mi_phen_eval_fn mi_phen_eval;

#ifdef __cplusplus
}
#endif
