#include "entry_points/instance_sets.h"

#include <stdlib.h>

#include <atomic>
#include <new>

namespace instance_sets {
namespace {

// A coefficient set, never changed once published: a ray call reads it in
// place, with no copy and no lock.
struct published_set {
  model::bend_coefficients set;
  published_set *retired_next;  // on the retired list once replaced
};

// One instance. Entries form a list that grows only at its head, one entry
// per key, until the last run ends; key and older never change once published.
// A new initialisation of the instance publishes a new set and retires the
// old one, which a ray call of another block may still be reading (blocks
// never initialised read the newest set): retired sets are freed with the
// rest when the last run ends.
struct entry {
  const void *key;
  entry *older;
  std::atomic<published_set *> current;
};

std::atomic<entry *> newest_entry{nullptr};
std::atomic<entry *> last_stored{nullptr};
std::atomic<published_set *> retired{nullptr};

// The number of runs open, or freeing while the end of the last one frees the
// sets: a run that begins meanwhile waits, so that none of its stores meets a
// list being freed.
constexpr int freeing = -1;
std::atomic<int> open_runs{0};

const model::bend_coefficients no_set{};

template <typename T>
T *allocate() {
  void *memory = malloc(sizeof(T));
  return memory ? new (memory) T : nullptr;
}

template <typename T>
void release(T *p) {
  p->~T();
  free(p);
}

template <typename T, typename Next>
void push(std::atomic<T *> &head, T *node, Next T::*next) {
  node->*next = head.load(std::memory_order_relaxed);
  while (!head.compare_exchange_weak(node->*next, node, std::memory_order_release,
                                     std::memory_order_relaxed)) {
  }
}

entry *find(const void *key) {
  for (entry *e = newest_entry.load(std::memory_order_acquire); e; e = e->older)
    if (e->key == key) return e;
  return nullptr;
}

// Only while open_runs is freeing: no ray call or store can run.
void release_all() {
  last_stored.store(nullptr, std::memory_order_relaxed);
  for (entry *e = newest_entry.exchange(nullptr, std::memory_order_acquire); e;) {
    entry *older = e->older;
    release(e->current.load(std::memory_order_relaxed));
    release(e);
    e = older;
  }
  for (published_set *s = retired.exchange(nullptr, std::memory_order_acquire); s;) {
    published_set *next = s->retired_next;
    release(s);
    s = next;
  }
}

}  // namespace

void store(const void *key, const model::bend_coefficients &set) {
  published_set *fresh = allocate<published_set>();
  if (!fresh) return;  // the instance then renders with the newest set there is
  fresh->set = set;
  fresh->retired_next = nullptr;

  entry *e = find(key);
  if (e) {
    published_set *old = e->current.exchange(fresh, std::memory_order_acq_rel);
    push(retired, old, &published_set::retired_next);
  } else {
    e = allocate<entry>();
    if (!e) {
      release(fresh);
      return;
    }
    e->key = key;
    e->current.store(fresh, std::memory_order_relaxed);
    // Two first stores of one key at once would add two entries; lookups
    // then find the newer one, which is as good.
    push(newest_entry, e, &entry::older);
  }
  last_stored.store(e, std::memory_order_release);
}

const model::bend_coefficients &lookup(const void *key) {
  const entry *e = find(key);
  if (!e) e = last_stored.load(std::memory_order_acquire);
  return e ? e->current.load(std::memory_order_acquire)->set : no_set;
}

void begin_run() {
  int runs = open_runs.load(std::memory_order_acquire);
  for (;;) {
    if (runs == freeing) {
      runs = open_runs.load(std::memory_order_acquire);
    } else if (open_runs.compare_exchange_weak(runs, runs + 1, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
      return;
    }
  }
}

void end_run() {
  int runs = open_runs.load(std::memory_order_acquire);
  for (;;) {
    // Another end is freeing: there was at most one run open, and that end
    // has closed it, so this one has no run left to end.
    if (runs == freeing) return;
    if (runs > 1) {
      if (open_runs.compare_exchange_weak(runs, runs - 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
        return;
    } else if (open_runs.compare_exchange_weak(runs, freeing, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
      release_all();
      open_runs.store(0, std::memory_order_release);
      return;
    }
  }
}

}  // namespace instance_sets
