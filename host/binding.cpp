#include "host/binding.h"

#include <initializer_list>

namespace host {
namespace {

// The handle of the module that provides host functions; null selects the
// process's global scope. Changing it bumps the generation so that a lookup
// racing with the change can tell that its answer is stale.
std::atomic<void *> provider_module{nullptr};
std::atomic<unsigned> provider_generation{0};

}  // namespace

char symbol_missing;

cached_symbol bound_mi_vector_to_camera{"mi_vector_to_camera", {nullptr}};
cached_symbol bound_mi_vector_from_camera{"mi_vector_from_camera", {nullptr}};
cached_symbol bound_mi_trace_eye{"mi_trace_eye", {nullptr}};
cached_symbol bound_mi_phen_eval{"mi_phen_eval", {nullptr}};

void *resolve_uncached(cached_symbol &symbol) {
  // Possibly on many threads at once: every thread finds the same answer and
  // stores it. If the module changed meanwhile, the store may be stale; undo
  // it and look again in the new module.
  for (;;) {
    const unsigned generation = provider_generation.load();
    void *address = find_symbol(provider_module.load(), symbol.name);
    void *answer = address ? address : &symbol_missing;
    symbol.address.store(answer);
    if (provider_generation.load() == generation) return address;
    symbol.address.compare_exchange_strong(answer, nullptr);
  }
}

void bind_module(void *handle) {
  provider_module.store(handle);
  provider_generation.fetch_add(1);
  for (cached_symbol *symbol : {&bound_mi_vector_to_camera, &bound_mi_vector_from_camera,
                                &bound_mi_trace_eye, &bound_mi_phen_eval})
    symbol->address.store(nullptr);
}

}  // namespace host
