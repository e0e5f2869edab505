#!/usr/bin/env bash
# The Debian packages the build needs, in two lists; sourced by the other
# scripts. qlb_install_deps preview installs the first, qlb_install_deps all
# both; as root, and only those missing.

# The preview (scripts/preview.sh): a compiler, CMake, libpng and the
# header-only JSON reader of lens files, nothing else. libpng-dev brings zlib.
qlb_preview_packages=(
  cmake g++ make libpng-dev nlohmann-json3-dev
)

# What the test suite adds (scripts/test.sh and its stages).
qlb_packages=(
  pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libopenexr-dev
  # Lens maps: oiiotool applies them in the tests; OpenCV is the benchmark's
  # baseline (never linked by our own targets).
  openimageio-tools libopencv-dev
  # The overscan workflow's test reads lensbend info's JSON with Python's own parser.
  python3
  clang libclang-rt-14-dev clang-format
  # The Python module: built with pybind11 for Debian's python3 and numpy,
  # tested with its pytest.
  pybind11-dev python3-dev python3-numpy python3-pytest
  # Lens values in and plates through the lens: lens files (nlohmann-json),
  # the fits and the calibration (Ceres; OpenCV finds the grid's corners and
  # reads its calibration files), plates read and written through
  # OpenImageIO; OpenCV's Python as a peer in the tests, and locales for the
  # tests that run under a comma-decimal locale.
  libceres-dev libopenimageio-dev python3-opencv locales
  # Windows build: wine brings the launchers (wine, wineboot) that wine64
  # lacks without its recommends; zlib is lensbend.exe's PNG compressor.
  g++-mingw-w64-x86-64 wine64 wine libz-mingw-w64-dev
)

qlb_install_deps() {
  local wanted=("${qlb_preview_packages[@]}")
  [ "${1:-all}" = preview ] || wanted+=("${qlb_packages[@]}")
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages (install them as root): ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
