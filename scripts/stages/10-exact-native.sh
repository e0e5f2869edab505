#!/usr/bin/env bash
# The exactness tests again in a build whose flags invite contraction: a
# regression that lets an FMA or a reordering into the model fails here.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-native -DCMAKE_BUILD_TYPE=Release -DQLB_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-O3 -march=native"
cmake --build build-native -j "$(nproc)"
ctest --test-dir build-native --output-on-failure -L exact -j "$(nproc)"

# And with fast-math asked for: the model's own options must still win, and
# the module must not carry the start-up code that sets flush-to-zero.
cmake -S . -B build-fastmath -DCMAKE_BUILD_TYPE=Release -DQLB_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-O3 -march=native -ffast-math"
cmake --build build-fastmath -j "$(nproc)"
ctest --test-dir build-fastmath --output-on-failure -L exact -j "$(nproc)"
if nm build-fastmath/quLensBend.so | grep -q set_fast_math; then
  echo "the module links the flush-to-zero start-up code" >&2
  exit 1
fi
