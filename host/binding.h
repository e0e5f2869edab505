// The module's side of the host functions: resolved by name on first use in
// the module that the renderer handed over, cached, and forgotten when a new
// module arrives.
#pragma once

#include "mi_functions.h"

namespace host {

// Each returns the host function of that name, or null when the host does not
// provide it: callers never call through null. [thread-safe, lock-free once
// cached]
mi_vector_to_camera_fn *vector_to_camera();
mi_vector_from_camera_fn *vector_from_camera();
mi_trace_eye_fn *trace_eye();
mi_phen_eval_fn *phen_eval();

// Replaces the module in which host functions are looked up and discards
// every cached lookup. Null selects the process's global scope.
// [main-thread: between renders]
void bind_module(void *handle);

// Looks a symbol up in a module (null: the process's global scope). The one
// place that differs between platforms.
void *find_symbol(void *handle, const char *name);

}  // namespace host
