#!/bin/sh
# What the loaded module leaves in a renderer's process, read from the built
# image: nothing per thread, nothing run at exit, no lock.
#  - no thread-local storage (.tdata/.tbss sections, a PT_TLS segment);
#  - .init_array and .fini_array hold only the toolchain's own entries
#    (frame_dummy, __do_global_dtors_aux): no constructor or destructor of
#    ours runs at load, unload or exit;
#  - the only functions imported are dlsym, malloc and free, besides the weak
#    references the toolchain's start-up files make. This excludes
#    atexit/__cxa_atexit/__cxa_thread_atexit, every pthread and futex call,
#    __tls_get_addr and the libatomic fallbacks, which lock.
set -eu
module=$1
fail=0
complain() { echo "module image: $*" >&2; fail=1; }

sections=$(readelf -SW "$module")
echo "$sections" | grep -Eq '\.(tdata|tbss)[[:space:]]' && complain "has thread-local sections"
readelf -lW "$module" | grep -q '^[[:space:]]*TLS' && complain "has a TLS segment"

# Entries of an array section: the addends of the relative relocations that
# fill it, mapped to symbol names.
entries() {
  line=$(echo "$sections" | grep -E "[[:space:]]$1[[:space:]]" || true)
  [ -n "$line" ] || return 0
  set -- $(echo "$line" | sed 's/^.*\]//')
  start=$((0x$3)); size=$((0x$5))
  readelf -rW "$module" | awk '$3 == "R_X86_64_RELATIVE" { print $1, $4 }' |
  while read -r offset addend; do
    o=$((0x$offset))
    [ "$o" -ge "$start" ] && [ "$o" -lt $((start + size)) ] || continue
    name=$(nm "$module" | awk -v a="$addend" '
      { v = $1; sub(/^0+/, "", v); if (v == a && ($2 == "t" || $2 == "T")) { print $3; exit } }')
    echo "${name:-0x$addend}"
  done
}
init=$(entries .init_array | sort | tr '\n' ' ')
fini=$(entries .fini_array | sort | tr '\n' ' ')
[ "$init" = "frame_dummy " ] || complain ".init_array holds: ${init:-nothing readable}"
[ "$fini" = "__do_global_dtors_aux " ] || complain ".fini_array holds: ${fini:-nothing readable}"

imports=$(nm -D --undefined-only "$module" | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' | sort | tr '\n' ' ')
[ "$imports" = "dlsym free malloc " ] || complain "imports: $imports(expected dlsym free malloc)"
weak=$(nm -D --undefined-only "$module" | awk '$1 == "w" { sub(/@.*/, "", $2); print $2 }')
for w in $weak; do
  case $w in
    _ITM_deregisterTMCloneTable|_ITM_registerTMCloneTable|__cxa_finalize|__gmon_start__) ;;
    *) complain "weak import $w" ;;
  esac
done

[ $fail -eq 0 ] || exit 1
echo "module image: no TLS; init/fini arrays: $init/ $fini; imports: $imports"
