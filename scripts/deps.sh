#!/usr/bin/env bash
# Installs the Debian packages the build and the test suite need, when run as
# root and only those missing. Sourced by the other scripts.
qlb_packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libopenexr-dev
  clang libclang-rt-14-dev
  # Windows build: wine brings the launchers (wine, wineboot) that wine64
  # lacks without its recommends; zlib is lensbend.exe's PNG compressor.
  g++-mingw-w64-x86-64 wine64 wine libz-mingw-w64-dev
)

qlb_install_deps() {
  local missing=()
  for p in "${qlb_packages[@]}"; do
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
