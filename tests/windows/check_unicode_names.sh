#!/bin/sh
# lensbend.exe with every file it names in a folder whose name is not in any
# ANSI code page: the module, its declaration, a trace input and the render
# and trace outputs in "Objektiv_ÄÖÜ_レンズ". Each must be found, read or
# written under its own name (one UTF-8 to UTF-16 conversion for all), and
# the trace must be the same bits as with the shipped files.
# Usage: check_unicode_names.sh LENSBEND_EXE WINE
set -eu
exe=$1
wine=$2
# Wine takes the arguments' bytes in the locale's character set.
export LC_ALL=C.UTF-8
work=$(mktemp -d "${TMPDIR:-/tmp}/lensbend-names.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
dir="Objektiv_ÄÖÜ_レンズ"
mkdir "$dir"
exe_dir=$(dirname "$exe")
cp "$exe_dir/quLensBend.dll" "$dir/Verzerrung_é.dll"
cp "$exe_dir/quLensBend.mi" "$dir/Verzerrung_é.mi"
printf '0.1 0.05 -1\n-0.2 0.1 -1\n' >"$dir/Strahlen_ß.txt"
failed=0
fail() { echo "FAIL $*" >&2; failed=$((failed + 1)); }

lens="--module $dir/Verzerrung_é.dll --declaration $dir/Verzerrung_é.mi --distortion 0.1"
# shellcheck disable=SC2086  # $lens: the options, split on purpose (no spaces in them)
if "$wine" "$exe" render $lens --width 16 --height 8 -o "$dir/Bild_ÄÖÜ_レンズ.png" \
  >out.txt 2>err.txt </dev/null; then
  [ "$(head -c 8 "$dir/Bild_ÄÖÜ_レンズ.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "render: Bild_ÄÖÜ_レンズ.png is not a PNG"
else
  fail "render: $(cat err.txt)"
fi
# shellcheck disable=SC2086
if "$wine" "$exe" trace $lens --input "$dir/Strahlen_ß.txt" >"$dir/Spur_ü.txt" 2>err.txt \
  </dev/null; then
  expected=$("$wine" "$exe" trace --distortion 0.1 <"$dir/Strahlen_ß.txt" 2>err.txt)
  [ "$(cat "$dir/Spur_ü.txt")" = "$expected" ] ||
    fail "trace: '$(cat "$dir/Spur_ü.txt")', with the shipped files '$expected'"
else
  fail "trace: $(cat err.txt)"
fi
# A missing file under such a name: the error names it as given.
set +e
"$wine" "$exe" render --module "$dir/Fehlt_ö.dll" -o "$dir/x.png" >out.txt 2>err.txt </dev/null
status=$?
set -e
[ "$status" -eq 2 ] && grep -q "Fehlt_ö.dll" err.txt || fail "missing module: status $status: $(cat err.txt)"

left=$(ls -A "$dir" | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = "Bild_ÄÖÜ_レンズ.png Spur_ü.txt Strahlen_ß.txt Verzerrung_é.dll Verzerrung_é.mi " ] ||
  fail "files in $dir: $left"
[ "$failed" -eq 0 ] && echo "ok   module, declaration, input and outputs in $dir"
exit "$failed"
