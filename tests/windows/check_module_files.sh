#!/bin/sh
# lensbend.exe under Wine on module files that are no whole DLL: cut short at
# any point (a half-copied library on a render node), not a PE image at all,
# a directory. Each is one line naming the module and what is wrong, exit
# status 2; the whole DLL copied beside them traces as ever.
# Usage: check_module_files.sh LENSBEND_EXE DLL WINE
set -eu
exe=$1
dll=$2
wine=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/lensbend-modules.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
fail() { echo "FAIL $*" >&2; failed=$((failed + 1)); }

trace() {
  set +e
  echo "0 0 -1" | "$wine" "$exe" trace --module "$1" >out.txt 2>err.txt
  status=$?
  set -e
}

size=$(wc -c <"$dll")
cp "$dll" whole.dll
trace whole.dll
[ "$status" -eq 0 ] || fail "whole.dll: exit status $status: $(cat err.txt)"

mkdir adir
echo "not a library" >text.dll
for cut in 2 60 100 400 1024 4096 $((size / 2)) $((size - 100)) $((size - 1)); do
  head -c "$cut" "$dll" >"cut_$cut.dll"
done
for module in cut_*.dll text.dll adir; do
  trace "$module"
  [ "$status" -eq 2 ] || fail "$module: exit status $status, expected 2"
  [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "^lensbend: cannot load module '$module': " err.txt ||
    fail "$module: expected one line naming it, got: $(cat err.txt)"
  case $module in
    cut_2.dll | cut_60.dll) grep -q "shorter than its DOS header\|not a library" err.txt ;;
    cut_*)
      cut=${module#cut_}
      grep -q "truncated or corrupt: the file ends at byte ${cut%.dll}, before the end of" err.txt
      ;;
    text.dll) grep -q "not a Windows DLL" err.txt ;;
    adir) grep -q "it is a directory" err.txt ;;
  esac || fail "$module: $(cat err.txt)"
done
[ "$failed" -eq 0 ] && echo "ok   the whole DLL, $(ls cut_*.dll | wc -l) cuts, a text file, a directory"
exit "$failed"
