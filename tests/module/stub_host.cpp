// A second module that provides host functions, for handing over through
// miSetModuleHandle. Built several times, each time without some functions,
// to show that the module never calls a function the host lacks.
#include "mi_functions.h"

extern "C" {

// How many host calls reached this module, and a colour that marks its trace.
MI_HOST_API int stub_host_calls = 0;

#ifndef STUB_WITHOUT_TO_CAMERA
MI_HOST_API void mi_vector_to_camera(miState *, miVector *out, const miVector *in) {
  ++stub_host_calls;
  *out = *in;
}
#endif

#ifndef STUB_WITHOUT_FROM_CAMERA
MI_HOST_API void mi_vector_from_camera(miState *, miVector *out, const miVector *in) {
  ++stub_host_calls;
  *out = *in;
}
#endif

#ifndef STUB_WITHOUT_TRACE_EYE
MI_HOST_API miBoolean mi_trace_eye(miColor *result, miState *, const miVector *, const miVector *) {
  ++stub_host_calls;
  *result = miColor{42.0f, 0.0f, 0.0f, 1.0f};
  return 3;
}
#endif

#ifndef STUB_WITHOUT_PHEN_EVAL
MI_HOST_API void *mi_phen_eval(miState *, void *param) {
  ++stub_host_calls;
  return param;
}
#endif

}  // extern "C"
