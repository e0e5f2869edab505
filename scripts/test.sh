#!/usr/bin/env bash
# Installs what is missing (as root), configures, builds and runs every test:
# the Release suite, then each stage in scripts/stages/ in order.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qlb_install_deps all

jobs=$(nproc)
# On explicitly: the preview configures the same build tree without them.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQLB_TESTS=ON -DQLB_BENCH=ON -DQLB_PYTHON=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

for stage in scripts/stages/*.sh; do
  [ -e "$stage" ] || continue
  echo "== stage: $(basename "$stage" .sh)"
  bash "$stage"
done
echo "all tests passed"
