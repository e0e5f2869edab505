#!/usr/bin/env bash
# The whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer
# (LeakSanitizer on; the first report fails the run), then the tests labelled
# "concurrent" under ThreadSanitizer. Every target, the module included, is
# built with the sanitizer (QLB_SANITIZE), so the dlopen'ed module is
# instrumented like the executables that load it.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=report_objects=1
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLB_BENCH=OFF \
  -DQLB_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

# ThreadSanitizer maps its shadow memory at fixed addresses; with a large
# vm.mmap_rnd_bits the kernel can place the program on top of them ("unexpected
# memory mapping"). Running without address randomisation avoids that, where
# the system lets us turn it off.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=1
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLB_BENCH=OFF \
  -DQLB_SANITIZE=thread
cmake --build build-tsan -j "$jobs"
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi
"${no_aslr[@]}" ctest --test-dir build-tsan --output-on-failure -L concurrent -j "$jobs"
