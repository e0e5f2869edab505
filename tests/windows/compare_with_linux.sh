#!/bin/sh
# The Windows lensbend.exe (under Wine) against the Linux lensbend, on the
# same input:
#   trace   every camera of data/trace_cameras.txt over data/trace_rays.txt and
#           a grid of decimal directions: the same exit status and the same
#           standard output, byte for byte (hex floats: the same bits);
#   render  every line of data/renders.txt: both PNGs decode (libpng, on
#           Linux) to the same pixels.
# Usage: compare_with_linux.sh trace|render LINUX_BUILD WINDOWS_BUILD WINE
set -eu
what=$1
linux=$2
windows=$3
wine=$4
data=$(cd "$(dirname "$0")/data" && pwd)
work=$(mktemp -d "$windows/compare-$what.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# Options of a table, one line at a time, without comments and blank lines.
table() { sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$1"; }

if [ "$what" = trace ]; then
  rays=$work/rays.txt
  cp "$data/trace_rays.txt" "$rays"
  # 2,000 more, enough for several tasks per thread: decimal text, so that
  # both C libraries' parsing is compared too.
  awk 'BEGIN { for (i = 0; i < 50; ++i) for (j = 0; j < 40; ++j)
                 printf "%.9g %.9g %.9g\n", (i - 24.5) * 0.0271, (j - 19.5) * -0.0193, -1 - i * j * 1e-4 }' >>"$rays"
  n=0
  table "$data/trace_cameras.txt" >"$work/cameras"
  while IFS= read -r options; do
    n=$((n + 1))
    set +e
    "$linux/lensbend" trace $options --input "$rays" >"$work/linux.$n" 2>"$work/linux.err" </dev/null
    linux_status=$?
    "$wine" "$windows/lensbend.exe" trace $options --input "$rays" >"$work/windows.$n" 2>"$work/windows.err" </dev/null
    windows_status=$?
    set -e
    if [ $linux_status -ne 0 ] || [ $windows_status -ne 0 ]; then
      echo "FAIL trace $options: exit status $linux_status on Linux, $windows_status on Windows" >&2
      cat "$work/linux.err" "$work/windows.err" >&2
      failed=$((failed + 1))
    elif ! cmp "$work/linux.$n" "$work/windows.$n" >&2; then
      echo "FAIL trace $options: outputs differ; first differing lines:" >&2
      diff "$work/linux.$n" "$work/windows.$n" | head -6 >&2 || true
      failed=$((failed + 1))
    else
      echo "ok   trace $options ($(wc -l <"$work/linux.$n") directions)"
      passed=$((passed + 1))
    fi
  done <"$work/cameras"
elif [ "$what" = render ]; then
  n=0
  table "$data/renders.txt" >"$work/renders"
  while IFS= read -r options; do
    n=$((n + 1))
    set +e
    "$linux/lensbend" render $options -o "$work/linux.$n.png" >/dev/null 2>"$work/linux.err" </dev/null
    linux_status=$?
    "$wine" "$windows/lensbend.exe" render $options -o "$work/windows.$n.png" >/dev/null 2>"$work/windows.err" </dev/null
    windows_status=$?
    set -e
    if [ $linux_status -ne 0 ] || [ $windows_status -ne 0 ]; then
      echo "FAIL render $options: exit status $linux_status on Linux, $windows_status on Windows" >&2
      cat "$work/linux.err" "$work/windows.err" >&2
      failed=$((failed + 1))
      continue
    fi
    if ! "$linux/tests/png_rgb" "$work/linux.$n.png" >"$work/linux.$n.rgb" ||
       ! "$linux/tests/png_rgb" "$work/windows.$n.png" >"$work/windows.$n.rgb"; then
      echo "FAIL render $options: a PNG does not decode" >&2
      failed=$((failed + 1))
    elif ! cmp "$work/linux.$n.rgb" "$work/windows.$n.rgb" >&2; then
      echo "FAIL render $options: the pixels differ" >&2
      failed=$((failed + 1))
    else
      echo "ok   render $options ($(head -1 "$work/linux.$n.rgb"), same pixels)"
      passed=$((passed + 1))
    fi
  done <"$work/renders"
else
  echo "usage: compare_with_linux.sh trace|render LINUX_BUILD WINDOWS_BUILD WINE" >&2
  exit 2
fi

[ $((passed + failed)) -gt 0 ] || { echo "no case in the table" >&2; exit 1; }
echo "windows $what against linux: $passed passed, $failed failed"
[ $failed -eq 0 ]
