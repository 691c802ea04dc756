#!/usr/bin/env bash
# Runs every fuzz target found in BUILD_DIR/fuzz for SECONDS each, from a copy of its seed
# corpus, as many at once as there are processors (so each gets a whole one). Prints each
# target's execution count; a crash, leak or timeout fails the run and prints the target's
# log and the reproducer.
#   run_fuzzers.sh BUILD_DIR [SECONDS]
#   VYKO_JOBS  how many run at once (default: nproc)
set -uo pipefail
build=${1:?usage: run_fuzzers.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
slots=${VYKO_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

names=()
for bin in "$build"/fuzz/fuzz_*; do
  [ -x "$bin" ] && [ -f "$bin" ] || continue
  name=$(basename "$bin")
  names+=("${name#fuzz_}")
done
if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz"
  exit 1
fi

# One target: its corpus copy, its log, its exit status in rc.
run_one() {
  local name=$1 dir="$work/$1"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$dir/corpus/"
  (cd "$dir" && "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" corpus \
      </dev/null >"$dir/log" 2>&1)
  echo $? >"$dir/rc"
}

build=$(cd "$build" && pwd)
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$slots" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
wait

status=0
for name in "${names[@]}"; do
  dir="$work/$name"
  if [ "$(cat "$dir/rc" 2>/dev/null)" = 0 ]; then
    execs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$')
    echo "fuzz $name: ok, ${execs:-?} executions in ${seconds}s"
  else
    status=1
    echo "fuzz $name: FAILED"
    tail -n 80 "$dir/log"
    for a in "$dir/artifacts/"*; do
      [ -f "$a" ] || continue
      echo "reproducer $(basename "$a") ($(stat -c %s "$a") bytes, base64):"
      base64 "$a" | head -c 8000
      echo
    done
  fi
done
exit $status
