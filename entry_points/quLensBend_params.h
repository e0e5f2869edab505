// The parameter block the renderer fills from the shader's declaration
// (quLensBend.mi). Its layout is a contract with the renderer.
#pragma once

#include <stddef.h>

#include "host/renderer.h"

extern "C" {

typedef struct quLensBend_params {
  miScalar distortion;   // second-order distortion, both axes
  miScalar squeeze;      // divisor of the whole horizontal polynomial
  miScalar curvature_x;  // extra v² term of the horizontal polynomial
  miScalar curvature_y;  // extra u² term of the vertical polynomial
  miScalar quartic;      // fourth-order distortion, both axes
  miBoolean enable;      // true: bend the eye ray; false: trace it as received
} quLensBend_params;

}  // extern "C"

static_assert(offsetof(quLensBend_params, distortion) == 0, "block layout");
static_assert(offsetof(quLensBend_params, squeeze) == 4, "block layout");
static_assert(offsetof(quLensBend_params, curvature_x) == 8, "block layout");
static_assert(offsetof(quLensBend_params, curvature_y) == 12, "block layout");
static_assert(offsetof(quLensBend_params, quartic) == 16, "block layout");
static_assert(offsetof(quLensBend_params, enable) == 20, "block layout");
static_assert(sizeof(quLensBend_params) == 24, "block layout");
