#!/bin/sh
# lensbend.exe's output writer under Wine: NUL written through (no file made),
# an existing file replaced by a whole PNG, a new file made, a directory and a
# missing directory refused with one line and exit status 2; nothing left
# beside the targets.
# Usage: check_outputs.sh LENSBEND_EXE WINE
set -eu
exe=$1
wine=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/lensbend-outputs.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
echo old >old.png
mkdir adir
failed=0
fail() { echo "FAIL $*" >&2; failed=$((failed + 1)); }

render() {
  set +e
  "$wine" "$exe" render --width 16 --height 8 -o "$1" >out.txt 2>err.txt </dev/null
  status=$?
  set -e
}

for target in NUL nul old.png new.png; do
  render "$target"
  [ "$status" -eq 0 ] || fail "$target: exit status $status: $(cat err.txt)"
done
for png in old.png new.png; do
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png: not a PNG"
done
for target in adir missing/x.png; do
  render "$target"
  [ "$target" != adir ] || grep -q "it is a directory" err.txt || fail "adir: $(cat err.txt)"
  [ "$status" -eq 2 ] || fail "$target: exit status $status, expected 2"
  [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "^lensbend: cannot write '$target': " err.txt ||
    fail "$target: expected one line naming it, got: $(cat err.txt)"
done
rm -f out.txt err.txt
left=$(ls -A | tr '\n' ' ')
[ "$left" = "adir new.png old.png " ] || fail "files left: $left"
[ -z "$(ls -A adir)" ] || fail "adir is not empty"
[ "$failed" -eq 0 ] && echo "ok   NUL, nul, a file replaced, a new file, a directory, a missing directory"
exit "$failed"
