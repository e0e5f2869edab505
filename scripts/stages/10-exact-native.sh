#!/usr/bin/env bash
# The exactness tests again in a build whose flags invite contraction: a
# regression that lets an FMA or a reordering into the model fails here.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-native -DCMAKE_BUILD_TYPE=Release -DQLB_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-O3 -march=native"
cmake --build build-native -j "$(nproc)"
ctest --test-dir build-native --output-on-failure -L exact -j "$(nproc)"
