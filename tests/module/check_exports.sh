#!/bin/sh
# Fails unless the module's dynamic symbol table defines exactly the five
# entry points and leaves no host function undefined.
set -eu
module=$1
expected="miSetModuleHandle
quLensBend
quLensBend_exit
quLensBend_init
quLensBend_version"
defined=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
if [ "$defined" != "$expected" ]; then
  echo "defined dynamic symbols differ from the five entry points:" >&2
  echo "$defined" >&2
  exit 1
fi
if nm -D --undefined-only "$module" | grep -q ' mi_'; then
  echo "undefined host symbols:" >&2
  nm -D --undefined-only "$module" | grep ' mi_' >&2
  exit 1
fi
echo "exports: exactly the five entry points; no undefined host symbol"
