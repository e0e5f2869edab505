// The renderer's records and functions as the module sees them: from the
// renderer's own shader header when the build names one (QLB_RENDERER_SDK),
// from our stand-in (mi_functions.h, mi_types.h) otherwise.
//
// The module takes only these names from the header: miState, miCamera,
// miVector, miColor, miScalar, miBoolean and the four functions below, and
// reads only the record members it names, so a header that lays its records
// out in another way serves as well. Nothing else of the header is used, not
// even its boolean constants.
#pragma once

#include <stdint.h>

#include <type_traits>

#ifdef QLB_RENDERER_HEADER
#include QLB_RENDERER_HEADER
#else
#include "mi_functions.h"
#endif

namespace host {

// The host functions' types, from the header's own declarations (whatever
// it declares them with: import attributes, pointers to const or not). The
// declarations are only named here, never called or taken the address of,
// so the module carries no reference to a host symbol; a call with
// arguments the header's signature does not take fails to compile.
using vector_to_camera_fn = decltype(mi_vector_to_camera);
using vector_from_camera_fn = decltype(mi_vector_from_camera);
using trace_eye_fn = decltype(mi_trace_eye);
using phen_eval_fn = decltype(mi_phen_eval);

constexpr miBoolean boolean_false = static_cast<miBoolean>(0);
constexpr miBoolean boolean_true = static_cast<miBoolean>(1);

// What the module relies on of the scalar types, checked against the header.
static_assert(std::is_same<miScalar, float>::value, "miScalar must be a 32-bit float");
static_assert(sizeof(miBoolean) == 4 &&
                  (std::is_integral<miBoolean>::value || std::is_enum<miBoolean>::value),
              "miBoolean must be a 32-bit integer");
static_assert(std::is_same<decltype(miVector::x), miScalar>::value &&
                  std::is_same<decltype(miVector::y), miScalar>::value &&
                  std::is_same<decltype(miVector::z), miScalar>::value,
              "miVector must hold three miScalar x, y, z");

}  // namespace host
