// The ray call's host side: the renderer's eye ray into camera space, through
// the model, back into internal space and traced.
#pragma once

#include "host/renderer.h"
#include "model/bend_coefficients.h"

// Bends the state's eye ray with the set and has the renderer trace it from
// the state's own origin; returns the trace's boolean. A direction that
// cannot be bent is traced as received. Returns false, leaving result
// untouched, when the host lacks a function it needs. [thread-safe]
miBoolean bend_eye_ray(miColor *result, miState *state, const model::bend_coefficients &c);
