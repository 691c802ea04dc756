#!/usr/bin/env bash
# Builds and runs every test: the normal suite, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, again under ThreadSanitizer (the add command's helper
# threads), and each fuzz target for a bounded time from its corpus.
# Installs the build tools it needs from Debian when they are missing.
#   VYKO_FUZZ_SECONDS  seconds per fuzz target (default 60; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need+=(libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi

bash scripts/check_layers.sh

jobs=$(nproc)
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT

# Runs one test suite; its ctest summary line goes into the final summary.
run_suite() {
  local title=$1 preset=$2
  echo "== $title: build and tests"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" | tee "$log/$preset"
  echo "$title: $(grep -m1 'tests passed' "$log/$preset")" >>"$log/summary"
}

run_suite "normal suite" dev
# A sanitizer report aborts the process, so that a run of the real binary under test
# shows it as a signal, not as an ordinary exit code.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1
run_suite "sanitizer suite (ASan + UBSan)" asan
unset ASAN_OPTIONS UBSAN_OPTIONS
export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1
run_suite "thread sanitizer suite (TSan)" tsan

seconds=${VYKO_FUZZ_SECONDS:-60}
fuzz_status=0
if [ "$seconds" -gt 0 ]; then
  echo "== fuzz targets, ${seconds}s each"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  scripts/run_fuzzers.sh build/fuzz "$seconds" | tee "$log/fuzz" || fuzz_status=1
  grep '^fuzz ' "$log/fuzz" >>"$log/summary" || true
fi
echo "== summary"
cat "$log/summary"
if [ "$fuzz_status" -ne 0 ]; then
  echo "== FAILED: a fuzz target found a fault (its log and reproducer are above)"
  exit 1
fi
echo "== all checks passed"
