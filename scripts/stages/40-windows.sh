#!/usr/bin/env bash
# The Windows x64 build: quLensBend.dll, lensbend.exe and the test suite
# cross-built with MinGW-w64 (cmake/mingw-w64.cmake) and run under Wine in a
# fresh prefix, with lensbend.exe compared against the Linux build's
# lensbend (build/, made by scripts/test.sh before the stages). Then the DLL
# again with -march=native asked for: its tables and code must not change in
# kind (no AVX). No benchmark: Google Benchmark has no MinGW build in Debian.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
jobs=$(nproc)

# The Linux lensbend, its module and the PNG decoder the comparison uses:
# from build/, or, when build/ lacks them (this stage on its own, a build
# without tests), from a Linux tree of this stage's own.
linux_build=$PWD/build
if [ ! -x build/lensbend ] || [ ! -x build/tests/png_rgb ]; then
  linux_build=$PWD/build-win-linux
  cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=Release -DQLB_BENCH=OFF -DQLB_TESTS=ON
  cmake --build "$linux_build" -j "$jobs" --target quLensBend lensbend png_rgb
fi

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQLB_BENCH=OFF -DQLB_LINUX_BUILD_DIR="$linux_build"
cmake --build build-win -j "$jobs"

# Wine: a prefix of its own, made anew without a display, a dialog or
# standard input; no Mono or Gecko (nothing here needs them).
export WINEPREFIX="$PWD/build-win/wineprefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$WINEPREFIX"
prefix_start=$(date +%s)
wineboot --init </dev/null >"$PWD/build-win/wineboot.log" 2>&1 || {
  cat "$PWD/build-win/wineboot.log" >&2
  exit 1
}
wineserver -w
# One server for the whole run instead of one per test, ended on exit, with
# Wine's own services started now: started by the first test instead, they
# would hold that test's output pipe open for as long as the server runs.
wineserver -p </dev/null
trap 'wineserver -k 2>/dev/null || true' EXIT
wine wineboot </dev/null >/dev/null 2>&1
echo "wine prefix ready in $(($(date +%s) - prefix_start)) s"

# A hung Wine process fails its test instead of holding CI.
ctest --test-dir build-win --output-on-failure -j "$jobs" --timeout 600 </dev/null

# The render node's package: the DLL and its declaration in shaders/,
# lensbend.exe in bin/, the documents.
(cd build-win && cpack > /dev/null)
zip=$(ls build-win/quLensBend-*-win64.zip)
python3 - "$zip" <<'PY'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
for want in ("shaders/quLensBend.dll", "shaders/quLensBend.mi", "bin/lensbend.exe"):
    if not any(n.endswith("/" + want) for n in names):
        sys.exit("package lacks " + want)
PY
# Unpacked anywhere, its lensbend.exe finds the shader in ../shaders.
unpacked=$(mktemp -d)
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$unpacked"
traced=$(echo "0.1 0.05 -1" | wine "$unpacked"/quLensBend-*/bin/lensbend.exe trace --distortion 0.1 </dev/stdin)
rm -rf "$unpacked"
expected=$(echo "0.1 0.05 -1" | "$linux_build/lensbend" trace --distortion 0.1)
[ "$traced" = "$expected" ] || { echo "package: lensbend.exe traced '$traced', Linux '$expected'" >&2; exit 1; }
echo "package: $zip"

cmake -S . -B build-win-native -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQLB_BENCH=OFF -DQLB_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-O3 -march=native"
cmake --build build-win-native -j "$jobs" --target quLensBend
sh tests/windows/check_dll.sh x86_64-w64-mingw32-objdump build-win-native/quLensBend.dll

echo "windows stage: $(($(date +%s) - start)) s"
