#include "instance_sets.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <new>

namespace instance_sets {
namespace {

constexpr int set_words = sizeof(model::bend_coefficients) / sizeof(uint32_t);

// One instance. Entries form a list that grows only at its head, one entry
// per key, until the run ends; key and older never change once published.
// The set is guarded by a sequence count, odd while it is being written, so
// that a ray call never sees half of an old set and half of a new one and
// never waits on a lock: it copies the set and copies again if a store ran
// meanwhile.
struct entry {
  const void *key;
  entry *older;
  std::atomic<uint32_t> sequence;
  std::atomic<uint32_t> words[set_words];
};

std::atomic<entry *> newest_entry{nullptr};
std::atomic<entry *> last_stored{nullptr};

void write_words(entry &e, const model::bend_coefficients &set) {
  uint32_t words[set_words];
  memcpy(words, &set, sizeof words);
  for (int i = 0; i < set_words; ++i) e.words[i].store(words[i], std::memory_order_release);
}

void overwrite(entry &e, const model::bend_coefficients &set) {
  // Stores to the same entry exclude each other by making the count odd. The
  // words are released after the odd count, so a reader that sees one new
  // word also sees that the count moved.
  uint32_t sequence = e.sequence.load(std::memory_order_relaxed);
  for (;;) {
    if (!(sequence & 1u) &&
        e.sequence.compare_exchange_weak(sequence, sequence + 1, std::memory_order_acquire))
      break;
    sequence = e.sequence.load(std::memory_order_relaxed);
  }
  write_words(e, set);
  e.sequence.store(sequence + 2, std::memory_order_release);
}

model::bend_coefficients read(const entry &e) {
  // Acquire loads are plain loads on the usual targets: this costs a second
  // look at the count, nothing more.
  uint32_t words[set_words];
  for (;;) {
    const uint32_t before = e.sequence.load(std::memory_order_acquire);
    for (int i = 0; i < set_words; ++i) words[i] = e.words[i].load(std::memory_order_acquire);
    if (!(before & 1u) && e.sequence.load(std::memory_order_relaxed) == before) break;
  }
  model::bend_coefficients set;
  memcpy(&set, words, sizeof set);
  return set;
}

entry *find(const void *key) {
  for (entry *e = newest_entry.load(std::memory_order_acquire); e; e = e->older)
    if (e->key == key) return e;
  return nullptr;
}

}  // namespace

void store(const void *key, const model::bend_coefficients &set) {
  entry *e = find(key);
  if (e) {
    overwrite(*e, set);
  } else {
    void *memory = malloc(sizeof(entry));
    if (!memory) return;  // the instance then renders with the newest set there is
    e = new (memory) entry;
    e->key = key;
    e->sequence.store(0, std::memory_order_relaxed);
    write_words(*e, set);
    // Two first stores of one key at once would add two entries; lookups
    // then find the newer one, which is as good.
    e->older = newest_entry.load(std::memory_order_relaxed);
    while (!newest_entry.compare_exchange_weak(e->older, e, std::memory_order_release,
                                               std::memory_order_relaxed)) {
    }
  }
  last_stored.store(e, std::memory_order_release);
}

model::bend_coefficients lookup(const void *key) {
  if (const entry *e = find(key)) return read(*e);
  if (const entry *e = last_stored.load(std::memory_order_acquire)) return read(*e);
  return model::bend_coefficients{};
}

void release_all() {
  last_stored.store(nullptr, std::memory_order_relaxed);
  entry *e = newest_entry.exchange(nullptr, std::memory_order_acquire);
  while (e) {
    entry *older = e->older;
    e->~entry();
    free(e);
    e = older;
  }
}

}  // namespace instance_sets
