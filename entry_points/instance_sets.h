// Coefficient sets, one per shader instance, so that several instances (a
// stereo rig, say) render at once each with its own lens. An instance is
// known by the address of its parameter block: the renderer passes the same
// block to the instance's initialisation and to each of its ray calls.
//
// The sets are shared by every run of the renderer in the process (an
// interactive preview and a final render, say, both using the module loaded
// once): runs are counted, and the sets are freed only when the last one ends.
#pragma once

#include "model/bend_coefficients.h"

namespace instance_sets {

// A run begins: its instances' stores and ray calls follow, and no set is
// freed until it ends. Waits only while the end of the last run is freeing
// the sets. No allocation. [initialisation]
void begin_run();

// A run ends, after its last ray call and store. When no other run remains,
// every set is freed. An end without a run open frees the sets as the end of
// the last run would (none can be read then), and never counts below zero.
// No allocation. [initialisation]
void end_run();

// Stores the set of the instance whose block is at key; a later store for the
// same key, of this run or another, replaces it for both. Allocates; never
// called on the ray path. A replaced set is kept until the last run ends, so
// memory grows by one set (72 bytes) per initialisation while any run is open.
// [thread-safe: concurrent with other stores and with lookups]
void store(const void *key, const model::bend_coefficients &set);

// The set of the instance at key; for a block never initialised, the most
// recently stored set (all zeros before any, which no ray can be bent by).
// No lock, no allocation. [thread-safe]
// The reference stays valid until the last run ends.
const model::bend_coefficients &lookup(const void *key);

}  // namespace instance_sets
