#!/usr/bin/env bash
# libFuzzer with AddressSanitizer + UndefinedBehaviorSanitizer, built with
# clang: the module's whole path (the module itself instrumented for coverage
# and loaded with dlopen), the reference host's declaration parser and its
# trace input reader, lensbend's command line and its frames table reader,
# the lens report under any lens values, the lens-file reader, the Python
# module's argument reader with the work behind it, the library file checks
# under cuts and changes of the real module, fit's readers of points tables
# and OpenCV calibrations (with the fit behind the first), calibrate's
# corners table with the solve behind it, and warp's reading of images (EXR,
# TIFF, DPX through OpenImageIO) with the warp behind it. Each target starts from its
# committed seed
# corpus and runs for a bounded time (QLB_FUZZ_SECONDS, default 60, all
# targets at once);
# any crash, sanitizer report, leak or abort fails the stage and leaves the
# input in build-fuzz/findings/<target>/. A finding is fixed and its input
# committed to tests/fuzz/regressions/<target>/, which every build replays.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
seconds=${QLB_FUZZ_SECONDS:-60}

# clang links a sanitizer runtime into executables only, and the module is
# linked with -z defs: every binary shares the runtime's shared library
# instead, found through an rpath. The coverage hooks it leaves weak are
# libFuzzer's in the fuzz binaries.
runtime_dir=$(clang++ -print-runtime-dir)
shared_libsan="-shared-libsan -Wl,-rpath,$runtime_dir"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLB_BENCH=OFF \
  -DCMAKE_CXX_COMPILER=clang++ -DQLB_FUZZ=ON \
  -DQLB_SANITIZE=address,undefined,fuzzer-no-link \
  -DCMAKE_EXE_LINKER_FLAGS="$shared_libsan" -DCMAKE_MODULE_LINKER_FLAGS="$shared_libsan" \
  -DCMAKE_SHARED_LINKER_FLAGS="$shared_libsan"
targets=(module declaration trace_input command_line frames_table lens_report python_arguments
  library_file lens_file points_table opencv_calibration corners_table plate_file)
cmake --build build-fuzz -j "$jobs" --target quLensBend "${targets[@]/#/fuzz_}" \
  "${targets[@]/#/fuzz_replay_}"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The committed inputs first, in the clang build too.
ctest --test-dir build-fuzz --output-on-failure -L fuzz

# Workers per target: the cores shared among the targets.
workers=$(( jobs / ${#targets[@]} ))
[ "$workers" -ge 1 ] || workers=1
root=$(pwd)
pids=()
for t in "${targets[@]}"; do
  binary=$(find "$root/build-fuzz" -maxdepth 2 -type f -name "fuzz_$t" | head -1)
  [ -x "$binary" ] || { echo "fuzz_$t not built" >&2; exit 1; }
  work=$root/build-fuzz/work/$t
  findings=$root/build-fuzz/findings/$t
  rm -rf "$work" "$findings" && mkdir -p "$work/corpus" "$findings"
  (
    cd "$work"
    # The run's corpus grows in $work/corpus; the seeds are read, never written.
    # libFuzzer's own libraries come before the shared ASan runtime in the
    # binary, which ASan requires first: preloaded, it is.
    LD_PRELOAD=$runtime_dir/libclang_rt.asan-x86_64.so "$binary" corpus "$root/tests/fuzz/corpus/$t" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -fork="$workers" -ignore_crashes=0 -print_final_stats=1 \
      -artifact_prefix="$findings/" > fuzz.log 2>&1
  ) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then status=1; fi
  log=build-fuzz/work/$t/fuzz.log
  # The last progress line: executions, coverage (edges), features, corpus.
  summary=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  echo "fuzz_$t: ${summary:-no progress line}"
  if ls build-fuzz/findings/"$t"/* >/dev/null 2>&1; then
    status=1
    echo "fuzz_$t: FINDINGS in build-fuzz/findings/$t/:" >&2
    ls build-fuzz/findings/"$t" >&2
    grep -m1 -A20 -E 'ERROR|SUMMARY|fuzz_[a-z_]+:' "$log" >&2 || true
  fi
done
exit $status
