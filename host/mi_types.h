// Records and scalar types that the renderer hands to a shader.
//
// Plain C layout only: these records cross the boundary between the renderer
// and the module, which may be built by different compilers. Booleans are
// 32-bit integers; nothing here is a C++ type.
#pragma once

#ifdef QLB_RENDERER_HEADER
#error "the stand-in records in a build against the renderer's own header"
#endif

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef float miScalar;
typedef int32_t miBoolean; /* 0 false, any other value true */

#define miFALSE 0
#define miTRUE 1

typedef struct miVector {
  miScalar x, y, z;
} miVector;

typedef struct miColor {
  miScalar r, g, b, a;
} miColor;

/* The camera looks along its negative z axis; x pairs with the film width,
 * y with the film height. */
typedef struct miCamera {
  miScalar focal;    /* focal length */
  miScalar aperture; /* film width, in the unit of focal */
  miScalar aspect;   /* image width over height */
  miScalar x_offset; /* image offsets, in the unit of aperture */
  miScalar y_offset;
  int32_t x_resolution; /* image size in pixels (host use) */
  int32_t y_resolution;
} miCamera;

/* The record of the shader being called. When has_tags is 1, every parameter
 * has a 32-bit tag at tag_offset bytes from its own place in the parameter
 * block; a tag other than 0 and -2 means the parameter is attached to another
 * shader and must be read through mi_phen_eval. */
typedef struct miShader {
  uint8_t has_tags;
  uint8_t reserved[3];
  int32_t tag_offset;
} miShader;

#define miTAG_NOT_ATTACHED 0
#define miTAG_INTERFACE_DEFAULT (-2)

/* The render state of the current ray; owned by the renderer. */
typedef struct miState {
  miCamera *camera;
  miVector org; /* eye ray origin, internal space */
  miVector dir; /* eye ray direction, internal space */
  miShader *shader;
  int32_t thread;    /* render thread index (host use) */
  miScalar raster_x; /* raster position of the ray (host use) */
  miScalar raster_y;
  void *host_data; /* opaque to shaders */
} miState;

/* Shader entry point signatures, as the renderer calls them. A shader named N
 * exports N, N_init, N_exit and N_version. */
typedef miBoolean mi_shader_fn(miColor *result, miState *state, void *params);
typedef void mi_shader_init_fn(miState *state, void *params, miBoolean *init_req);
typedef void mi_shader_exit_fn(miState *state, void *params);
typedef int mi_shader_version_fn(void);
/* Hands over the module that provides the host functions: a dlopen handle on
 * POSIX, an HMODULE on Windows; null means the process's global scope. */
typedef void mi_set_module_handle_fn(void *handle);

#ifdef __cplusplus
}
#endif
