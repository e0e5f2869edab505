#!/usr/bin/env bash
# The module built against a renderer's own header, with the test renderer's
# (tests/sdk/renderer/shader.h), whose records are laid out unlike our
# stand-in's: warnings as errors, the five exports and the module image, and
# sdk_probe, the small host compiled against that header, whose results for
# the worked examples, the table of rays and the tag table must be the main
# build's, line for line. Then the same header as a Windows renderer's,
# declaring its functions as imports: the DLL built against it exports the
# five entry points and imports no host function.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
jobs=$(nproc)
renderer_header=(-DQLB_RENDERER_SDK="$PWD/tests/sdk/renderer"
  -DQLB_SHADER_TAG_FLAG=tagged_parameters -DQLB_SHADER_TAG_OFFSET=parameter_tag_delta)
cases=$PWD/tests/module/data/bend_cases.txt

# The main build's module and probe: from build/ (made by scripts/test.sh
# before the stages) or, for this stage on its own, a tree of its own.
main_build=$PWD/build
if [ ! -x build/tests/sdk_probe ]; then
  main_build=$PWD/build-sdk-main
  cmake -S . -B "$main_build" -DCMAKE_BUILD_TYPE=Release -DQLB_BENCH=OFF
  cmake --build "$main_build" -j "$jobs" --target quLensBend sdk_probe
fi

cmake -S . -B build-sdk -DCMAKE_BUILD_TYPE=Release -DQLB_BENCH=OFF -DCMAKE_CXX_FLAGS=-Werror \
  "${renderer_header[@]}"
cmake --build build-sdk -j "$jobs"
ctest --test-dir build-sdk --output-on-failure -j "$jobs"

"$main_build/tests/sdk_probe" "$main_build/quLensBend.so" "$cases" >build-sdk/probe_main.txt
build-sdk/tests/sdk_probe build-sdk/quLensBend.so "$cases" >build-sdk/probe_renderer_header.txt
if ! diff -u build-sdk/probe_main.txt build-sdk/probe_renderer_header.txt >&2; then
  echo "the module built against the test renderer's header differs from the main build" >&2
  exit 1
fi
echo "renderer header: $(wc -l <build-sdk/probe_main.txt) results as in the main build"

cmake -S . -B build-win-sdk -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQLB_BENCH=OFF -DQLB_TESTS=OFF -DCMAKE_CXX_FLAGS=-Werror \
  "${renderer_header[@]}"
cmake --build build-win-sdk -j "$jobs" --target quLensBend
sh tests/windows/check_dll.sh x86_64-w64-mingw32-objdump build-win-sdk/quLensBend.dll

echo "renderer header stage: $(($(date +%s) - start)) s"
