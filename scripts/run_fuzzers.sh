#!/usr/bin/env bash
# Runs every fuzz target found in BUILD_DIR/fuzz for SECONDS each, in parallel, from a copy
# of its seed corpus. A crash, leak or timeout fails the run and prints the reproducer.
set -uo pipefail
build=${1:?build dir}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
names=()
for bin in "$build"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  name=${name#fuzz_}
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$work/$name/corpus/"
  (cd "$work/$name" && "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/$name/artifacts/" corpus \
      >"$work/$name/log" 2>&1) &
  pids+=($!)
  names+=("$name")
done
status=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    execs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name/log" | grep -o '[0-9]*$')
    echo "fuzz $name: ok, ${execs:-?} executions"
  else
    status=1
    echo "fuzz $name: FAILED"
    tail -n 60 "$work/$name/log"
    for a in "$work/$name/artifacts/"*; do
      [ -f "$a" ] || continue
      echo "reproducer $(basename "$a") (base64):"
      base64 "$a" | head -c 4000
      echo
    done
  fi
done
exit $status
