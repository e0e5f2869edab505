#!/bin/sh
# The Windows executables (lensbend.exe, the tests) run on a machine that has
# only the system's DLLs: none imports a MinGW runtime DLL or zlib1.dll.
# Usage: check_runtime_imports.sh OBJDUMP FILE...
set -eu
objdump=$1
shift
fail=0
for file in "$@"; do
  imports=$("$objdump" -p "$file" | awk '/DLL Name:/ { print $3 }' | sort -f | tr '\n' ' ')
  for name in $imports; do
    case $(echo "$name" | tr 'A-Z' 'a-z') in
      libstdc++*.dll | libgcc*.dll | libwinpthread*.dll | zlib*.dll | libz*.dll)
        echo "$file: imports $name" >&2
        fail=1 ;;
    esac
  done
  echo "$file: imports $imports"
done
exit $fail
