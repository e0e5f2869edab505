#include "binding.h"

#include <atomic>

namespace host {
namespace {

// The handle of the module that provides host functions; null selects the
// process's global scope. Changing it bumps the generation so that a lookup
// racing with the change can tell that its answer is stale.
std::atomic<void *> provider_module{nullptr};
std::atomic<unsigned> provider_generation{0};

// One cached lookup. Prefixed so that no name here can collide with a host
// symbol of the same name in the global scope.
struct cached_symbol {
  const char *name;
  std::atomic<void *> address;
};

cached_symbol bound_mi_vector_to_camera{"mi_vector_to_camera", {nullptr}};
cached_symbol bound_mi_vector_from_camera{"mi_vector_from_camera", {nullptr}};
cached_symbol bound_mi_trace_eye{"mi_trace_eye", {nullptr}};
cached_symbol bound_mi_phen_eval{"mi_phen_eval", {nullptr}};

cached_symbol *const all_symbols[] = {&bound_mi_vector_to_camera, &bound_mi_vector_from_camera,
                                      &bound_mi_trace_eye, &bound_mi_phen_eval};

void *resolve(cached_symbol &symbol) {
  // Once cached, one acquire load: no lock on the ray path.
  void *address = symbol.address.load(std::memory_order_acquire);
  if (address) return address;

  // First use, possibly on many threads at once: every thread finds the same
  // address and stores it. If the module changed meanwhile, the store may be
  // stale; undo it and look again in the new module.
  for (;;) {
    unsigned generation = provider_generation.load();
    address = find_symbol(provider_module.load(), symbol.name);
    if (!address) return nullptr;
    symbol.address.store(address);
    if (provider_generation.load() == generation) return address;
    void *expected = address;
    symbol.address.compare_exchange_strong(expected, nullptr);
  }
}

template <typename Fn>
Fn *resolve_as(cached_symbol &symbol) {
  return reinterpret_cast<Fn *>(resolve(symbol));
}

}  // namespace

mi_vector_to_camera_fn *vector_to_camera() {
  return resolve_as<mi_vector_to_camera_fn>(bound_mi_vector_to_camera);
}
mi_vector_from_camera_fn *vector_from_camera() {
  return resolve_as<mi_vector_from_camera_fn>(bound_mi_vector_from_camera);
}
mi_trace_eye_fn *trace_eye() { return resolve_as<mi_trace_eye_fn>(bound_mi_trace_eye); }
mi_phen_eval_fn *phen_eval() { return resolve_as<mi_phen_eval_fn>(bound_mi_phen_eval); }

void bind_module(void *handle) {
  provider_module.store(handle);
  provider_generation.fetch_add(1);
  for (cached_symbol *symbol : all_symbols) symbol->address.store(nullptr);
}

}  // namespace host
