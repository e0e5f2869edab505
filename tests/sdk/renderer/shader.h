/* A renderer's shader header as a studio's build meets it, written for the
 * tests: the records and functions the module uses, laid out unlike our
 * stand-in (host/mi_types.h, host/mi_functions.h) in every way the module
 * must not depend on:
 *  - other members before and between the ones the module reads, of other
 *    sizes and alignments, so that no used member is where ours is;
 *  - the used members in another order (dir before org, the camera after
 *    the shader record, aspect first, y_offset before x_offset, focal
 *    last);
 *  - the shader record under another type name, its tag offset before its
 *    tag flag and both under other member names;
 *  - vector and colour as unnamed structures, booleans as int;
 *  - the host functions declared without const, as imports on Windows;
 *  - no boolean or tag constants: the module must not need them.
 * The module is built against it by scripts/stages/15-renderer-header.sh:
 *   -DQLB_RENDERER_SDK=tests/sdk/renderer
 *   -DQLB_SHADER_TAG_FLAG=tagged_parameters
 *   -DQLB_SHADER_TAG_OFFSET=parameter_tag_delta
 */
#ifndef TEST_RENDERER_SHADER_H
#define TEST_RENDERER_SHADER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef float miScalar;
typedef int miBoolean;
typedef unsigned int miTag;

typedef struct {
  miScalar x, y, z;
} miVector;

typedef struct {
  miScalar r, g, b, a;
} miColor;

typedef struct miCamera {
  miBoolean orthographic;
  double clip_near, clip_far;
  miScalar aspect;
  short window[4];
  miScalar y_offset;
  char name[7];
  miScalar x_offset;
  long long frame;
  miScalar aperture;
  unsigned char motion_steps;
  miScalar focal;
  int x_resolution, y_resolution;
} miCamera;

typedef struct miFunction {
  struct miFunction *next;
  miTag declaration;
  unsigned short result_size;
  int parameter_tag_delta; /* bytes from a parameter to its tag; may be negative */
  double cost;
  unsigned char ghost;
  unsigned char tagged_parameters; /* 1: every parameter has a tag */
  char label[10];
} miFunction;

typedef struct miState {
  int version;
  double time;
  miVector dir;
  short ray_type;
  miVector org;
  void *options;
  miFunction *shader;
  char reserved[5];
  miCamera *camera;
  miScalar raster_x, raster_y;
  void *user;
} miState;

#ifdef _WIN32
#define TEST_RENDERER_IMPORT __declspec(dllimport)
#else
#define TEST_RENDERER_IMPORT
#endif

TEST_RENDERER_IMPORT void mi_vector_to_camera(miState *state, miVector *out, miVector *in);
TEST_RENDERER_IMPORT void mi_vector_from_camera(miState *state, miVector *out, miVector *in);
TEST_RENDERER_IMPORT miBoolean mi_trace_eye(miColor *result, miState *state, miVector *origin,
                                            miVector *direction);
TEST_RENDERER_IMPORT void *mi_phen_eval(miState *state, void *parameter);

/* Others that a renderer's header declares and the module never uses. */
TEST_RENDERER_IMPORT void mi_warning(const char *message, ...);
TEST_RENDERER_IMPORT miBoolean mi_trace_reflection(miColor *result, miState *state,
                                                   miVector *direction);

#ifdef __cplusplus
}
#endif

#endif
