#!/usr/bin/env bash
# The main job: installs what is missing of a compiler, CMake, libpng and
# nlohmann-json (as root), builds the shader and lensbend alone, and renders preview.png in
# the repository root: the lens chart through a visible barrel distortion,
# left half through the lens, right half straight. Any user can run it once
# those are installed; the test suite and its packages are scripts/test.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qlb_install_deps preview

# Tests, benchmarks and the Python module off: their packages need not be
# installed. The commands whose libraries are missing say so when run.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQLB_TESTS=OFF -DQLB_BENCH=OFF -DQLB_PYTHON=OFF
cmake --build build -j "$(nproc)" --target lensbend quLensBend
./build/lensbend render --split --distortion 0.15 --samples 16 -o preview.png "$@"
