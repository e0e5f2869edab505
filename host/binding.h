// The module's side of the host functions: resolved by name on first use in
// the module that the renderer handed over, cached, and forgotten when a new
// module arrives.
#pragma once

#include <atomic>

#include "renderer.h"

namespace host {

// One cached lookup: null until the first use, then the function's address
// or, when the host lacks it, symbol_missing. The variables are prefixed so
// that none can collide with a host symbol of the same name.
struct cached_symbol {
  const char *name;
  std::atomic<void *> address;
};

// Marks a lookup that found nothing, so that a host without a function is
// asked once per module, not on every ray: the loader's lookup takes a lock.
extern char symbol_missing;

extern cached_symbol bound_mi_vector_to_camera;
extern cached_symbol bound_mi_vector_from_camera;
extern cached_symbol bound_mi_trace_eye;
extern cached_symbol bound_mi_phen_eval;

// First use: looks the symbol up and caches the answer, found or not; null
// when the host lacks it.
void *resolve_uncached(cached_symbol &symbol);

// Once cached, one acquire load and no lock, whether the host has the
// function or not. [thread-safe]
inline void *resolve(cached_symbol &symbol) {
  void *address = symbol.address.load(std::memory_order_acquire);
  if (address == &symbol_missing) return nullptr;
  return address ? address : resolve_uncached(symbol);
}

// Each returns the host function of that name, or null when the host does not
// provide it: callers never call through null. [thread-safe]
inline vector_to_camera_fn *vector_to_camera() {
  return reinterpret_cast<vector_to_camera_fn *>(resolve(bound_mi_vector_to_camera));
}
inline vector_from_camera_fn *vector_from_camera() {
  return reinterpret_cast<vector_from_camera_fn *>(resolve(bound_mi_vector_from_camera));
}
inline trace_eye_fn *trace_eye() {
  return reinterpret_cast<trace_eye_fn *>(resolve(bound_mi_trace_eye));
}
inline phen_eval_fn *phen_eval() {
  return reinterpret_cast<phen_eval_fn *>(resolve(bound_mi_phen_eval));
}

// Replaces the module in which host functions are looked up and discards
// every cached lookup, failed ones too. Null selects the process's global
// scope. [main-thread: between renders]
void bind_module(void *handle);

// Looks a symbol up in a module (null: the process's global scope). The one
// place that differs between platforms.
void *find_symbol(void *handle, const char *name);

}  // namespace host
