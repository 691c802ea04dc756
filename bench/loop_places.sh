#!/bin/bash
# Which place in its 64-byte line suits the encoder's walk: builds the working tree once per
# value of kLoopPad (src/engine/lzw_encoder.cpp: the no-ops ahead of encode_block's loop),
# keeps one build per place the walk lands on (bench/loop_layout.sh), and times `vyko c` of
# the corpus' 20 MB text and binary files with every build, in rounds. After a change to
# the loop, run it and set kLoopPad to the best place's value.
#
#   bash bench/loop_places.sh              kLoopPad 0, 4, ..., 60
#   bash bench/loop_places.sh 0 16 32      these values
#
# Environment:
#   ROUNDS     rounds (default 11); each runs every build once per file, in an order
#              turned by one from the last round, after a warm-up run of each
#   CORES      processors to time on (default 10-14; `taskset -c`)
#   WORK_ROOT  where the builds, the corpus and the archives go (default: /dev/shm when
#              there is one, else TMPDIR or /tmp)
#
# The report gives per build its kLoopPad, where the walk starts (bytes into its line), its
# median time and, per file, the median and quartiles of its time / the time of the build
# with the tree's own kLoopPad in the same round (below 1: faster). VYKO_THREADS=0.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shared="$repo/../shared"
rounds=${ROUNDS:-11}
cores=${CORES:-10-14}
src_file=src/engine/lzw_encoder.cpp

# shellcheck source=bench/lib.sh
. "$repo/bench/lib.sh"

pads=("$@")
[ ${#pads[@]} -gt 0 ] || pads=(0 4 8 12 16 20 24 28 32 36 40 44 48 52 56 60)
own=$(sed -n 's/.* kLoopPad = \([0-9]*\);.*/\1/p' "$repo/$src_file")
[ -n "$own" ] || die "no kLoopPad in $src_file"
for tool in cmake ninja c++ python3 objdump taskset; do
  command -v "$tool" >/dev/null || die "$tool is needed"
done

work=$(mktemp -d "${WORK_ROOT:-$(scratch_root)}/vyko-places.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree" "$work/bin"
git -C "$repo" ls-files -z --cached --others --exclude-standard |
  (cd "$repo" && tar --null -T - -cf -) | tar -xf - -C "$tree"

# One build per place: the tree's own kLoopPad first (the reference), then the others.
names=() places=()
for n in "$own" "${pads[@]}"; do
  sed -i "s/ kLoopPad = [0-9]*;/ kLoopPad = $n;/" "$tree/$src_file"
  say "building with kLoopPad = $n"
  release_build "$tree" "$tree/build"
  place=$(bash "$repo/bench/loop_layout.sh" "$tree/build/src/vyko" |
    sed -n 's/^walk starts .*, \([0-9]*\) into its 64-byte line$/\1/p')
  [ -n "$place" ] || die "loop_layout.sh found no walk in the build with kLoopPad = $n"
  seen=0
  for p in "${places[@]}"; do [ "$p" != "$place" ] || seen=1; done
  [ "$seen" -eq 0 ] || continue
  cp "$tree/build/src/vyko" "$work/bin/pad$n"
  names+=("pad$n") places+=("$place")
done

corpus="$work/corpus"
make_corpus "$corpus"

say "timing ${#names[@]} builds, $rounds rounds"
P_WORK="$work" P_NAMES="${names[*]}" P_PLACES="${places[*]}" P_ROUNDS="$rounds" \
  taskset -c "$cores" python3 - <<'PY'
import os, statistics, subprocess, time

env = os.environ
work, names, places = env["P_WORK"], env["P_NAMES"].split(), env["P_PLACES"].split()
rounds = int(env["P_ROUNDS"])
corpus = os.path.join(work, "corpus")
run_env = dict(os.environ, VYKO_THREADS="0")

def run(name, f):
    arc = os.path.join(work, name.upper() + ".VY")
    if os.path.exists(arc):
        os.unlink(arc)
    start = time.perf_counter()
    subprocess.run([os.path.join(work, "bin", name), "c", f, arc], cwd=corpus, env=run_env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start

def quartiles(xs):
    if len(xs) < 2:
        return xs[0], xs[0], xs[0]
    q = statistics.quantiles(sorted(xs), n=4, method="inclusive")
    return q[0], statistics.median(xs), q[2]

times = {}
for f in ("text.bin", "binary.bin"):
    for n in names:
        run(n, f)
    for r in range(rounds):
        for i in range(len(names)):
            n = names[(i + r) % len(names)]
            times.setdefault((n, f), []).append(run(n, f))
print("| kLoopPad | walk starts (bytes into its line) | text | x text | binary | x binary |")
print("|---|---|---|---|---|---|")
for n, place in zip(names, places):
    cells = []
    for f in ("text.bin", "binary.bin"):
        lo, mid, hi = quartiles([a / b for a, b in zip(times[(n, f)], times[(names[0], f)])])
        cells += ["%.1f ms" % (statistics.median(times[(n, f)]) * 1e3), "%.3f (%.3f-%.3f)" % (mid, lo, hi)]
    print("| %s%s | %s | %s |" % (n[3:], " (the tree's)" if n == names[0] else "", place, " | ".join(cells)))
PY
