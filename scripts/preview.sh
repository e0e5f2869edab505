#!/usr/bin/env bash
# The main job: installs what is missing (as root), builds everything and
# renders preview.png in the repository root: the lens chart through a
# visible barrel distortion, left half through the lens, right half straight.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qlb_install_deps

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target lensbend quLensBend
./build/lensbend render --split --distortion 0.15 --samples 4 -o preview.png "$@"
