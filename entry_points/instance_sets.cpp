#include "instance_sets.h"

#include <stdlib.h>

#include <atomic>

namespace instance_sets {
namespace {

// An immutable entry of a list that only grows at its head until the run
// ends: readers follow acquire-loaded pointers and never see an entry being
// written. The newest entry for a key shadows older ones.
struct entry {
  const void *key;
  model::bend_coefficients set;
  entry *older;
};

std::atomic<entry *> newest{nullptr};

const model::bend_coefficients no_set{};

}  // namespace

void store(const void *key, const model::bend_coefficients &set) {
  entry *added = static_cast<entry *>(malloc(sizeof(entry)));
  if (!added) return;  // the instance then renders with the newest set there is
  added->key = key;
  added->set = set;
  added->older = newest.load(std::memory_order_relaxed);
  while (!newest.compare_exchange_weak(added->older, added, std::memory_order_release,
                                       std::memory_order_relaxed)) {
  }
}

const model::bend_coefficients &lookup(const void *key) {
  const entry *head = newest.load(std::memory_order_acquire);
  for (const entry *e = head; e; e = e->older)
    if (e->key == key) return e->set;
  return head ? head->set : no_set;
}

void release_all() {
  entry *e = newest.exchange(nullptr, std::memory_order_acquire);
  while (e) {
    entry *older = e->older;
    free(e);
    e = older;
  }
}

}  // namespace instance_sets
