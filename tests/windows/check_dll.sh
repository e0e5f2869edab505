#!/bin/sh
# What a Windows renderer sees of the DLL, read from its PE tables with
# MinGW's objdump:
#  - a 64-bit image (pei-x86-64);
#  - the export table names exactly the five entry points, undecorated;
#  - it imports from KERNEL32 and the C runtime (msvcrt or the api-ms-win-crt
#    forwarders) only: no MinGW runtime DLL (libstdc++-6, libgcc_s_seh-1,
#    libwinpthread-1) that a render node would lack;
#  - no instruction touches a ymm or zmm register: MinGW spills those with
#    32-byte aligned moves to a 16-byte aligned Windows stack.
# Usage: check_dll.sh OBJDUMP DLL
set -eu
objdump=$1
dll=$2
fail=0
complain() { echo "$dll: $*" >&2; fail=1; }

"$objdump" -f "$dll" | grep -q 'file format pei-x86-64' || complain "not a 64-bit PE image"

tables=$("$objdump" -p "$dll")

# The names of the [Ordinal/Name Pointer] table, up to the blank line after it.
exports=$(echo "$tables" | awk '
  /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
  inside && NF == 0 { exit }
  inside { print $NF }' | sort | tr '\n' ' ')
expected="miSetModuleHandle quLensBend quLensBend_exit quLensBend_init quLensBend_version "
[ "$exports" = "$expected" ] || complain "exports: ${exports:-none} (expected $expected)"

imports=$(echo "$tables" | awk '/DLL Name:/ { print $3 }' | sort -f | tr '\n' ' ')
[ -n "$imports" ] || complain "no import table found"
for name in $imports; do
  case $(echo "$name" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll | api-ms-win-crt-*.dll) ;;
    *) complain "imports from $name" ;;
  esac
done

wide=$("$objdump" -d "$dll" | grep -E '%[yz]mm[0-9]' || true)
if [ -n "$wide" ]; then
  complain "uses ymm/zmm registers, $(echo "$wide" | wc -l) instructions, first:"
  echo "$wide" | head -5 >&2
fi

[ $fail -eq 0 ] || exit 1
echo "$dll: exports $exports; imports $imports; no ymm/zmm instruction"
