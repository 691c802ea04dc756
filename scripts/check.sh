#!/usr/bin/env bash
# Builds and runs every test: the check of what each layer includes, the packager's plain
# Release build of the whole tree with GCC (which must give no warning), the normal suite,
# the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, again under
# ThreadSanitizer (the add command's helper threads), and each fuzz target for a bounded time
# from its corpus. Prints the time each stage took and a summary.
#
# Installs from Debian, only when missing: cmake, ninja-build, g++, clang, libgtest-dev,
# libclang-rt-dev (libFuzzer), file (the magic test), man-db and groff-base (the manual's
# test). Needs root or sudo for that.
#   VYKO_FUZZ_SECONDS  seconds per fuzz target (default 60; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
command -v file >/dev/null || need+=(file)
command -v man >/dev/null || need+=(man-db)
command -v groff >/dev/null || need+=(groff-base)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need+=(libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing ${need[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi

# As many jobs as processors this run may use: nproc, or fewer where a cgroup quota allows
# less (a container that sees every processor of its host); more would only starve the
# tests that wait for a child.
jobs=$(nproc)
quota=""
if [ -r /sys/fs/cgroup/cpu.max ]; then
  read -r q p </sys/fs/cgroup/cpu.max && [ "$q" != max ] && quota="$q $p"
elif [ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]; then
  q=$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)
  [ "$q" -gt 0 ] && quota="$q $(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)"
fi
if [ -n "$quota" ]; then
  read -r q p <<<"$quota"
  allowed=$(((q + p - 1) / p))
  [ "$allowed" -lt "$jobs" ] && jobs=$allowed
fi
export VYKO_JOBS=$jobs
echo "== $jobs jobs"
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT

# Runs "$@" as the stage named $1 and notes how long it took.
stage() {
  local title=$1 started=$SECONDS
  shift
  echo "== $title"
  "$@"
  echo "== $title: $((SECONDS - started)) s" | tee -a "$log/times"
}

# Builds one preset and runs its suite; its ctest summary line goes into the final summary.
suite() {
  local title=$1 preset=$2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" | tee "$log/$preset"
  echo "$title: $(grep -m1 'tests passed' "$log/$preset")" >>"$log/summary"
}

# The build a packager makes (`cmake -B b -DCMAKE_BUILD_TYPE=Release && cmake --build b`):
# no preset, no -Werror, -O3, tests included. Built from clean, so that a warning of a file
# compiled before is seen again; any warning of the configure step or the compiler fails
# the stage.
release() {
  local dir=build/release-check
  rm -rf "$dir"
  cmake -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ 2>&1 | tee "$log/release"
  cmake --build "$dir" -j "$jobs" 2>&1 | tee -a "$log/release"
  if grep -qE 'warning:|CMake Warning' "$log/release"; then
    echo "== FAILED: the plain Release build gives warnings:"
    grep -E 'warning:|CMake Warning' "$log/release"
    return 1
  fi
  echo "plain Release build (GCC): no warning" >>"$log/summary"
}

stage "layer check" bash scripts/check_layers.sh
stage "plain Release build, no warning" release
stage "normal suite" suite "normal suite" dev
# A sanitizer report aborts the process, so that a run of the real binary under test
# shows it as a signal, not as an ordinary exit code.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1
stage "sanitizer suite (ASan + UBSan)" suite "sanitizer suite (ASan + UBSan)" asan
unset ASAN_OPTIONS UBSAN_OPTIONS
export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1
stage "thread sanitizer suite (TSan)" suite "thread sanitizer suite (TSan)" tsan

seconds=${VYKO_FUZZ_SECONDS:-60}
fuzz_status=0
fuzz() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  scripts/run_fuzzers.sh build/fuzz "$seconds" | tee "$log/fuzz" || fuzz_status=1
  grep '^fuzz ' "$log/fuzz" >>"$log/summary" || true
}
if [ "$seconds" -gt 0 ]; then
  stage "fuzz targets, ${seconds}s each" fuzz
fi
echo "== summary"
cat "$log/summary" "$log/times"
if [ "$fuzz_status" -ne 0 ]; then
  echo "== FAILED: a fuzz target found a fault (its log and reproducer are above)"
  exit 1
fi
echo "== all checks passed"
