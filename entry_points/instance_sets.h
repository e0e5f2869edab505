// Coefficient sets, one per shader instance, so that several instances (a
// stereo rig, say) render at once each with its own lens. An instance is
// known by the address of its parameter block: the renderer passes the same
// block to the instance's initialisation and to each of its ray calls.
#pragma once

#include "model/bend_coefficients.h"

namespace instance_sets {

// Stores the set of the instance whose block is at key; a later store for the
// same key replaces it. Allocates; never called on the ray path. A replaced
// set is kept until release_all, so memory grows by one set (72 bytes) per
// initialisation within a run.
// [thread-safe: concurrent with other stores and with lookups]
void store(const void *key, const model::bend_coefficients &set);

// The set of the instance at key; for a block never initialised, the most
// recently stored set (all zeros before any, which no ray can be bent by).
// No lock, no allocation. [thread-safe]
// The reference stays valid until release_all.
const model::bend_coefficients &lookup(const void *key);

// Frees every set. Only when no ray call or store can run: at the end of the
// renderer's run. [main-thread]
void release_all();

}  // namespace instance_sets
