#!/bin/bash
# Whole-program benchmark: vyko side by side with compress (ncompress), arc, arj, gzip and
# tar on the shared corpus (../shared/bench/make_corpus.sh), and with the previous release
# of vyko itself (bench/previous_release), in one run.
#
#   bash bench/compare.sh                  builds vyko (Release, build/bench-release) and runs
#   VYKO=/path/to/vyko bash bench/compare.sh
#
# Environment:
#   VYKO        vyko binary to measure (default: build it)
#   PAIRS       pairs of runs per comparison on one large file (default 9; one warm-up pair
#               comes before them)
#   SMALL_PAIRS the same for the 500 small files (default 21: a run takes tens of ms)
#   BIG_MIB     also measure vyko's peak memory on a file of this many MiB (default 0:
#               off; 1024 shows that a 1 GiB file takes no more memory than a 1 MiB one)
#   MEM_RUNS    runs of each command whose peak memory is measured (default 3; the median
#               is reported; the BIG_MIB file runs once)
#   CORES       run the timed commands on these processors only (`taskset -c`, e.g. 4-7;
#               default: no pinning). vyko starts one helper thread fewer than the
#               processors it may use, at most 4.
#   PREVIOUS    the previous release to measure `vyko c` and `vyko r` of the 20 MB text and
#               binary files against (any revision git takes; default: the one named in
#               bench/previous_release; `none`: not measured). Its Release build is kept in
#               build/bench-previous/<commit>/ for the next run.
#   PREVIOUS_VYKO  a vyko binary to take as the previous release instead of a build
#   PREV_PAIRS  pairs of runs per comparison with the previous release (default 21)
#   VARIANTS    a directory of patches: also run bench/variants.sh on them (what each
#               piece the patches take out is worth; VARIANT_RUNS runs per build in
#               VARIANT_ROUNDS rounds, default 40 in 20) and add its report
#   RESULTS     directory that keeps the report and the timings' JSON (default: nothing kept)
#
# Each comparison runs vyko and one peer alternately, A B A B ... (bench/pairs.py), every
# run preceded by the untimed removal of the last one's output, and takes the ratio of the
# two times per pair: the machine's speed steps (tens of percent every few hundred
# milliseconds on shared machines) fall on both sides of a pair alike. The report gives the
# median ratio with its quartiles. Every command writes real files into the same work
# directory (on /dev/shm when there is one, else in TMPDIR): vyko its archive or restored
# files, the peers theirs (`-c` output to a file); only console text goes to /dev/null.
# Prints Markdown tables: each peer's time divided by vyko's (above 1: vyko is faster),
# throughput in MB/s (10^6 bytes of original data per second of vyko's median time), the
# compressed sizes, vyko's peak memory, the system calls per file of the 500-file add and
# restore (strace -c -f, when strace is there), the previous release's time / this build's,
# then PASS/FAIL per target. The targets are
# informational; the exit code is 1 only when vyko gives a wrong result or fails to run.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shared="$repo/../shared"
pairs=${PAIRS:-9}
small_pairs=${SMALL_PAIRS:-21}
prev_pairs=${PREV_PAIRS:-21}
big_mib=${BIG_MIB:-0}
mem_runs=${MEM_RUNS:-3}
pin=()
[ -z "${CORES:-}" ] || pin=(taskset -c "$CORES")

# shellcheck source=bench/lib.sh
. "$repo/bench/lib.sh"

# --- peers and tools ---------------------------------------------------------------------
need=()
{ command -v compress && command -v uncompress; } >/dev/null || need+=(ncompress)
command -v arc >/dev/null || need+=(arc)
command -v arj >/dev/null || need+=(arj)
command -v tar >/dev/null || need+=(tar)
command -v gzip >/dev/null || need+=(gzip)
command -v python3 >/dev/null || need+=(python3)
[ -x /usr/bin/time ] || need+=(time)
# (a build of vyko, or of the previous release, needs the tool chain)
if [ -z "${VYKO:-}" ] || { [ -z "${PREVIOUS_VYKO:-}" ] && [ "${PREVIOUS:-}" != none ]; }; then
  command -v git >/dev/null || need+=(git)
  command -v cmake >/dev/null || need+=(cmake)
  command -v ninja >/dev/null || need+=(ninja-build)
  command -v c++ >/dev/null || need+=(g++)
  [ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
fi
install_missing "${need[@]}"

# --- vyko --------------------------------------------------------------------------------
if [ -z "${VYKO:-}" ]; then
  build="$repo/build/bench-release"
  say "building vyko (Release) in $build"
  release_build "$repo" "$build"
  VYKO="$build/src/vyko"
fi
[ -x "$VYKO" ] || die "no vyko binary at $VYKO"
vyko=$(realpath "$VYKO")

# --- the previous release ----------------------------------------------------------------
# prev: its binary (empty when it is not measured); prev_label: what it is; prev_note: why
# it could not be measured.
prev="" prev_label="" prev_note=""
if [ -n "${PREVIOUS_VYKO:-}" ]; then
  [ -x "$PREVIOUS_VYKO" ] || die "no vyko binary at PREVIOUS_VYKO=$PREVIOUS_VYKO"
  prev=$(realpath "$PREVIOUS_VYKO") prev_label=$prev
else
  prev_rev=${PREVIOUS:-$(previous_release)}
  if [ "$prev_rev" != none ]; then
    prev_label=$prev_rev
    if ! sha=$(git -C "$repo" rev-parse --verify --quiet "$prev_rev^{commit}"); then
      prev_note="no revision $prev_rev in $repo"
    else
      prev_label=$(git -C "$repo" rev-parse --short "$sha")
      pbuild="$repo/build/bench-previous/$sha"
      if [ ! -x "$pbuild/src/vyko" ]; then
        say "building the previous release, $prev_label, in $pbuild"
        build_revision "$sha" "$pbuild" || prev_note="the build of $prev_label failed"
      fi
      [ ! -x "$pbuild/src/vyko" ] || prev="$pbuild/src/vyko"
    fi
  fi
fi

# --- corpus ------------------------------------------------------------------------------
work=$(mktemp -d "$(scratch_root)/vyko-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus" arcs="$work/arcs" outs="$work/outs" json="$work/json" mem="$work/mem"
mkdir -p "$arcs" "$outs" "$json" "$mem"
make_corpus "$corpus"
head -c 1048576 "$corpus/text.bin" >"$corpus/onemib.bin"
large=(text binary random zeros)

upper() { printf '%s' "$1" | tr '[:lower:]' '[:upper:]'; }

bad=0
fail() {
  printf 'INCORRECT: %s\n' "$*" >&2
  bad=1
}

# Runs vyko in a directory under /usr/bin/time -v; adds its max RSS (KiB) to $mem/<tag>.all.
vyko_timed() { # vyko_timed <tag> <dir> <vyko arguments...>
  local tag=$1 dir=$2
  shift 2
  if ! (cd "$dir" && /usr/bin/time -v -o "$mem/$tag.time" "$vyko" "$@" >"$mem/$tag.out" 2>"$mem/$tag.err"); then
    fail "vyko $* ($dir) exited with $(sed -n 's/.*Exit status: //p' "$mem/$tag.time")"
    return 1
  fi
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$mem/$tag.time" >>"$mem/$tag.all"
}

# Adds one file to a new archive, restores it and compares; marks $mem/ok-<name> when identical.
vyko_roundtrip() { # vyko_roundtrip <name> <dir>
  local name=$1 dir=$2 rt="$work/rt"
  rm -rf "$rt" && mkdir -p "$rt/out"
  vyko_timed "c-$name" "$dir" c "$name" "$rt/RT.VY" || return 0
  vyko_timed "r-$name" "$rt" r "$rt/RT.VY" "$rt/out" || return 0
  if cmp -s "$dir/$name" "$rt/out/$(upper "$name")"; then
    touch "$mem/ok-$name"
  else
    fail "$name does not come back identical"
  fi
  rm -rf "$rt"
}

# --- correctness and peak memory ---------------------------------------------------------
say "checking vyko round trips and measuring its peak memory"
for ((k = 0; k < mem_runs; k++)); do
  for f in "${large[@]}" onemib; do vyko_roundtrip "$f.bin" "$corpus"; done
done
if [ "$big_mib" -gt 0 ]; then
  mkdir -p "$work/big"
  # Text repeated: compressible like the text file, but of the chosen size.
  { while cat "$corpus/text.bin"; do :; done 2>/dev/null | head -c $((big_mib * 1048576)) >"$work/big/big.bin"; } || true
  [ "$(stat -c %s "$work/big/big.bin")" -eq $((big_mib * 1048576)) ] || die "could not make big.bin"
  vyko_roundtrip big.bin "$work/big"
  rm -rf "$work/big"
fi
# The 500 small files (with the helper threads): for the table only.
for ((k = 0; k < mem_runs; k++)); do
  rm -rf "$work/rt" && mkdir -p "$work/rt/out"
  vyko_timed c-small "$corpus/small" c '*.*' "$work/rt/RT.VY" || true
  vyko_timed r-small "$work/rt" r "$work/rt/RT.VY" "$work/rt/out" || true
done
rm -rf "$work/rt"
# Each figure is the median of its runs (one run's figure moves by up to 200 KiB).
for all in "$mem"/*.all; do
  sort -n "$all" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }' >"${all%.all}"
done

# --- timing ------------------------------------------------------------------------------
# The comparisons, as bench/pairs.py takes them: vyko is side A, the peer side B.
plan="$work/plan.json"
BENCH_VYKO="$vyko" BENCH_CORPUS="$corpus" BENCH_ARCS="$arcs" BENCH_OUTS="$outs" \
  BENCH_PAIRS="$pairs" BENCH_SMALL_PAIRS="$small_pairs" BENCH_PREV="$prev" \
  BENCH_PREV_PAIRS="$prev_pairs" python3 - >"$plan" <<'PY'
import json, os
e = os.environ
vyko, corpus, arcs, outs = e["BENCH_VYKO"], e["BENCH_CORPUS"], e["BENCH_ARCS"], e["BENCH_OUTS"]
small = os.path.join(corpus, "small")
plan = []

def side(label, argv, cwd=corpus, prepare=None, stdout=None, stdin=None, env=None):
    return {"label": label, "argv": argv, "cwd": cwd, "prepare": prepare, "stdout": stdout,
            "stdin": stdin, "env": env or {}}

def fresh(d):  # an empty output directory, made again before every run
    return "rm -rf %s && mkdir -p %s" % (d, d)

def compare(name, a, b, n):
    plan.append({"name": name, "pairs": n, "warmup": 1, "a": a, "b": b})

n = int(e["BENCH_PAIRS"])
for f in ("text", "binary", "random", "zeros"):
    F, src = f.upper(), f + ".bin"
    vy = os.path.join(arcs, F + ".VY")
    c_vyko = side("vyko", [vyko, "c", src, vy], prepare="rm -f " + vy)
    peers_c = [
        ("compress -b13", side("compress -b13", ["compress", "-b13", "-c", src],
                               prepare="rm -f %s/%s.Z" % (arcs, f), stdout="%s/%s.Z" % (arcs, f))),
        ("arc", side("arc", ["arc", "anw", "%s/%s.ARC" % (arcs, F), src],
                     prepare="rm -f %s/%s.ARC" % (arcs, F))),
        ("arj", side("arj", ["arj", "a", "-y", "-i", "%s/%s.ARJ" % (arcs, F), src],
                     prepare="rm -f %s/%s.ARJ" % (arcs, F))),
        ("gzip -1", side("gzip -1", ["gzip", "-1", "-c", src], prepare="rm -f %s/%s.gz" % (arcs, f),
                         stdout="%s/%s.gz" % (arcs, f))),
    ]
    for label, peer in peers_c:
        compare("c-%s %s" % (f, label), c_vyko, peer, n)
    out = os.path.join(outs, "vyko-" + f)
    r_vyko = side("vyko", [vyko, "r", vy, out], prepare=fresh(out))
    peers_r = [
        ("compress -d", side("compress -d", ["compress", "-d", "-c"], stdin="%s/%s.Z" % (arcs, f),
                             stdout="%s/%s.unz" % (outs, f), prepare="rm -f %s/%s.unz" % (outs, f))),
        ("uncompress (gzip)", side("uncompress (gzip)", ["uncompress", "-c", "%s/%s.Z" % (arcs, f)],
                                   stdout="%s/%s.ungzz" % (outs, f),
                                   prepare="rm -f %s/%s.ungzz" % (outs, f))),
        ("arc", side("arc", ["arc", "xnwo", "%s/%s.ARC" % (arcs, F)], cwd=outs + "/arc-" + f,
                     prepare=fresh(outs + "/arc-" + f))),
        ("arj", side("arj", ["arj", "x", "-y", "-i", "%s/%s.ARJ" % (arcs, F)], cwd=outs + "/arj-" + f,
                     prepare=fresh(outs + "/arj-" + f))),
        ("gzip -d", side("gzip -d", ["gzip", "-d", "-c", "%s/%s.gz" % (arcs, f)],
                         stdout="%s/%s.ungz" % (outs, f), prepare="rm -f %s/%s.ungz" % (outs, f))),
    ]
    for label, peer in peers_r:
        compare("r-%s %s" % (f, label), r_vyko, peer, n)

n = int(e["BENCH_SMALL_PAIRS"])
svy = os.path.join(arcs, "SMALL.VY")
c_small = side("vyko", [vyko, "c", "*.*", svy], cwd=small, prepare="rm -f " + svy)
compare("cs tar cf", c_small, side("tar cf", ["tar", "cf", arcs + "/small.tar", "."], cwd=small,
                                   prepare="rm -f %s/small.tar" % arcs), n)
compare("cs arc", c_small, side("arc", ["arc", "anw", arcs + "/SMALL.ARC", "*.*"], cwd=small,
                                prepare="rm -f %s/SMALL.ARC" % arcs), n)
compare("cs arj", c_small, side("arj", ["arj", "a", "-y", "-i", arcs + "/SMALL.ARJ", "*.*"],
                                cwd=small, prepare="rm -f %s/SMALL.ARJ" % arcs), n)
sout = os.path.join(outs, "svyko")
r_small = side("vyko", [vyko, "r", svy, sout], prepare=fresh(sout))
compare("rs tar xf", r_small, side("tar xf", ["tar", "xf", arcs + "/small.tar"], cwd=outs + "/star",
                                   prepare=fresh(outs + "/star")), n)
compare("rs arc", r_small, side("arc", ["arc", "xnwo", arcs + "/SMALL.ARC"], cwd=outs + "/sarc",
                                prepare=fresh(outs + "/sarc")), n)
compare("rs arj", r_small, side("arj", ["arj", "x", "-y", "-i", arcs + "/SMALL.ARJ"],
                                cwd=outs + "/sarj", prepare=fresh(outs + "/sarj")), n)
s0 = os.path.join(arcs, "SMALL0.VY")
compare("threads", side("helper threads", [vyko, "c", "*.*", svy], cwd=small,
                        prepare="rm -f " + svy, env={"VYKO_THREADS": None}),
        side("VYKO_THREADS=0", [vyko, "c", "*.*", s0], cwd=small, prepare="rm -f " + s0,
             env={"VYKO_THREADS": "0"}), n)

# The previous release, side B: each build adds the file to an archive of its own, and both
# restore the archive this build made.
prev = e["BENCH_PREV"]
if prev:
    n = int(e["BENCH_PREV_PAIRS"])
    for f in ("text", "binary"):
        F, src = f.upper(), f + ".bin"
        mine, theirs = os.path.join(arcs, "N" + F + ".VY"), os.path.join(arcs, "P" + F + ".VY")
        compare("prev c-" + f, side("vyko", [vyko, "c", src, mine], prepare="rm -f " + mine),
                side("previous", [prev, "c", src, theirs], prepare="rm -f " + theirs), n)
    for f in ("text", "binary"):
        vy = os.path.join(arcs, f.upper() + ".VY")
        mine, theirs = os.path.join(outs, "now-" + f), os.path.join(outs, "prev-" + f)
        compare("prev r-" + f, side("vyko", [vyko, "r", vy, mine], prepare=fresh(mine)),
                side("previous", [prev, "r", vy, theirs], prepare=fresh(theirs)), n)
print(json.dumps(plan, indent=1))
PY
say "timing: $pairs pairs per large-file comparison, $small_pairs for the small files"
"${pin[@]}" python3 "$repo/bench/pairs.py" "$plan" "$json/pairs.json" 2>>"$work/pairs.log" || {
  tail -20 "$work/pairs.log" >&2
  die "a timed command failed (log above)"
}
for f in "${large[@]}"; do
  F=$(upper "$f")
  cmp -s "$corpus/$f.bin" "$outs/vyko-$f/$F.BIN" || fail "$f.bin restored from the timed archive differs"
  for p in "$outs/$f.unz" "$outs/$f.ungzz" "$outs/arc-$f/$f.bin" "$outs/arj-$f/$f.bin" "$outs/$f.ungz"; do
    [ -e "$p" ] || continue
    cmp -s "$corpus/$f.bin" "$p" || printf 'note: peer output %s differs from %s.bin\n' "$p" "$f" >&2
  done
done
cmp -s "$arcs/SMALL.VY" "$arcs/SMALL0.VY" || fail "the add without helper threads makes another archive"
# The previous release writes the same archives and restores the same bytes (a note, not a
# failure: the reference for the format is bench/same_archives.sh).
prev_same=""
if [ -n "$prev" ]; then
  prev_same=yes
  for f in text binary; do
    F=$(upper "$f")
    cmp -s "$arcs/N$F.VY" "$arcs/P$F.VY" || prev_same=no
    cmp -s "$corpus/$f.bin" "$outs/now-$f/$F.BIN" || fail "$f.bin restored in the A/B differs"
    cmp -s "$corpus/$f.bin" "$outs/prev-$f/$F.BIN" || prev_same=no
  done
fi
cd "$corpus/small"
small_ok=0 small_count=0
for s in *; do
  small_count=$((small_count + 1))
  S=$(upper "$s")
  if cmp -s "$s" "$outs/svyko/$S"; then small_ok=$((small_ok + 1)); fi
done
restored=$(find "$outs/svyko" -type f | wc -l)
if [ "$small_ok" -ne "$small_count" ] || [ "$restored" -ne "$small_count" ]; then
  fail "small files: $small_ok of $small_count identical, $restored restored"
fi

# --- system calls per file ---------------------------------------------------------------
calls="$work/calls.tsv"
: >"$calls"
if command -v strace >/dev/null; then
  count_calls() { # count_calls <label> <dir> <command...>: total calls of strace -c -f
    local label=$1 dir=$2
    shift 2
    (cd "$dir" && strace -c -f -o "$work/strace.txt" "$@" >/dev/null 2>&1) || return 0
    printf '%s\t%s\n' "$label" "$(awk '$NF == "total" { print $(NF - 2) }' "$work/strace.txt")" >>"$calls"
  }
  rm -f "$arcs/CALLS.VY"
  count_calls "add, VYKO_THREADS=0" "$corpus/small" env VYKO_THREADS=0 "$vyko" c '*.*' "$arcs/CALLS.VY"
  rm -f "$arcs/CALLS.VY"
  count_calls "add, helper threads" "$corpus/small" "$vyko" c '*.*' "$arcs/CALLS.VY"
  rm -rf "$outs/calls" && mkdir -p "$outs/calls"
  count_calls "restore" "$outs/calls" "$vyko" r "$arcs/CALLS.VY" "$outs/calls"
  rm -rf "$outs/calls" && mkdir -p "$outs/calls"
  count_calls "tar cf" "$corpus/small" tar cf "$outs/calls.tar" .
  count_calls "tar xf" "$outs/calls" tar xf "$outs/calls.tar"
fi
cd "$work"

# --- sizes -------------------------------------------------------------------------------
sizes="$work/sizes.tsv"
{
  for f in "${large[@]}"; do
    F=$(upper "$f")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$f.bin" "$(stat -c %s "$corpus/$f.bin")" \
      "$(stat -c %s "$arcs/$F.VY")" "$(stat -c %s "$arcs/$f.Z")" "$(stat -c %s "$arcs/$F.ARC")" \
      "$(stat -c %s "$arcs/$F.ARJ")" "$(stat -c %s "$arcs/$f.gz")"
  done
  printf '%s\t%s\t%s\t-\t%s\t%s\t-\n' "500 small files" \
    "$(find "$corpus/small" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')" \
    "$(stat -c %s "$arcs/SMALL.VY")" "$(stat -c %s "$arcs/SMALL.ARC")" "$(stat -c %s "$arcs/SMALL.ARJ")"
} >"$sizes"

# --- report ------------------------------------------------------------------------------
rev=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
report="$work/report.md"
BENCH_JSON="$json/pairs.json" BENCH_MEM="$mem" BENCH_SIZES="$sizes" BENCH_PAIRS="$pairs" \
  BENCH_BAD="$bad" BENCH_SMALL_PAIRS="$small_pairs" BENCH_CORES="${CORES:-}" BENCH_CALLS="$calls" \
  BENCH_FS="$(df -T "$work" | awk 'NR == 2 { print $2 }')" BENCH_DATE="$(date -u '+%Y-%m-%d %H:%M UTC')" \
  BENCH_NPROC="$(nproc)" BENCH_CPU="${cpu:-unknown}" BENCH_REV="$rev" BENCH_OS="$(uname -sr)" \
  BENCH_BIG="$big_mib" BENCH_PREV="$prev" BENCH_PREV_LABEL="$prev_label" BENCH_PREV_NOTE="$prev_note" \
  BENCH_PREV_SAME="$prev_same" BENCH_PREV_PAIRS="$prev_pairs" python3 - >"$report" <<'PY'
import json, os

env = os.environ
res = json.load(open(env["BENCH_JSON"]))
mdir = env["BENCH_MEM"]
sizes = {}
for line in open(env["BENCH_SIZES"]):
    f = line.rstrip("\n").split("\t")
    sizes[f[0]] = f[1:]

def mem(tag):
    try:
        return int(open(os.path.join(mdir, tag)).read().split()[0])
    except (OSError, IndexError, ValueError):
        return None

def mib(kib):
    return "n/a" if kib is None else "%.2f MiB" % (kib / 1024)

def x(name):  # peer time / vyko time: median and quartiles of the per-pair ratios
    return res[name]["ratio"]

def xcell(name):
    lo, mid, hi = x(name)
    return "%.2fx (%.2f-%.2f)" % (mid, lo, hi)

def rate(name, nbytes):  # vyko's throughput at its median time
    return "%.1f MB/s" % (nbytes / res[name]["time_a"][1] / 1e6)

def ms(t):
    return "%.1f ms" % (t * 1e3)

print("Date: %s. Machine: %s, %s cores (`nproc`), %s. vyko %s." %
      (env["BENCH_DATE"], env["BENCH_CPU"], env["BENCH_NPROC"], env["BENCH_OS"], env["BENCH_REV"]))
print("Each comparison runs vyko and the peer alternately (A B A B ..., bench/pairs.py), %s pairs"
      % env["BENCH_PAIRS"])
print("per large file and %s for the 500 small files after one warm-up pair, the output of the"
      % env["BENCH_SMALL_PAIRS"])
print("last run removed untimed before each run; %s; every program writes its files to %s." %
      ("on processors " + env["BENCH_CORES"] if env["BENCH_CORES"] else "not pinned",
       env["BENCH_FS"] or "the work directory's file system"))
print("`x` = the peer's time / vyko's time per pair, median (quartiles); above 1: vyko is faster.")
print("MB/s = 10^6 bytes of original data per second of vyko's median time.")

files = ["text", "binary", "random", "zeros"]
nbytes = {f: int(sizes[f + ".bin"][0]) for f in files}
small_bytes = int(sizes["500 small files"][0])

print("\n### vyko against compress -b13 and its decoder\n")
print("| file | vyko c | x compress -b13 | vyko r | x compress -d | x uncompress (gzip's script) |")
print("|---|---|---|---|---|---|")
for f in ("text", "binary", "random"):
    print("| %s (%.0f MB) | %s | %s | %s | %s | %s |" % (
        f, nbytes[f] / 1e6, rate("c-%s compress -b13" % f, nbytes[f]), xcell("c-%s compress -b13" % f),
        rate("r-%s compress -d" % f, nbytes[f]), xcell("r-%s compress -d" % f),
        xcell("r-%s uncompress (gzip)" % f)))

print("\n### 500 small files (1-20 KiB, %.1f MB) against tar\n" % (small_bytes / 1e6))
print("| operation | vyko | peer | x |")
print("|---|---|---|---|")
for name, what, peer in (("cs tar cf", "add, `c '*.*'`", "tar cf"), ("rs tar xf", "restore, `r`", "tar xf")):
    r = res[name]
    print("| %s | %s | %s %s | %s |" % (what, ms(r["time_a"][1]), peer, ms(r["time_b"][1]), xcell(name)))

def table(title, op, peers):
    print("\n### %s\n" % title)
    print("| data | vyko | " + " | ".join("x " + p for p in peers) + " |")
    print("|---" * (len(peers) + 2) + "|")
    for f in files:
        print("| %s (%.0f MB) | %s | %s |" % (f, nbytes[f] / 1e6, rate("%s-%s %s" % (op, f, peers[0]), nbytes[f]),
              " | ".join(xcell("%s-%s %s" % (op, f, p)) for p in peers)))

table("Compressing one file into a new archive", "c", ["compress -b13", "arc", "arj", "gzip -1"])
table("Restoring it", "r", ["compress -d", "uncompress (gzip)", "arc", "arj", "gzip -d"])

print("\n### 500 small files against arc and arj\n")
print("| operation | vyko | x arc | x arj |")
print("|---|---|---|---|")
print("| add | %s | %s | %s |" % (ms(res["cs arc"]["time_a"][1]), xcell("cs arc"), xcell("cs arj")))
print("| restore | %s | %s | %s |" % (ms(res["rs arc"]["time_a"][1]), xcell("rs arc"), xcell("rs arj")))

print("\n### Compressed sizes (bytes, and percent of the original)\n")
print("| data | original | vyko | compress -b13 | arc | arj | gzip -1 |")
print("|---|---|---|---|---|---|---|")
for key, v in sizes.items():
    orig = int(v[0])
    cells = [v[0]] + ["-" if s == "-" else "%s (%.1f%%)" % (s, 100.0 * int(s) / orig) for s in v[1:]]
    print("| %s | %s |" % (key, " | ".join(cells)))

print("\n### vyko's peak memory (maximum resident set size, /usr/bin/time -v)\n")
print("| file | size | vyko c | vyko r |")
print("|---|---|---|---|")
memfiles = [("onemib.bin", 1048576)] + [(f + ".bin", nbytes[f]) for f in files]
if int(env["BENCH_BIG"]) > 0:
    memfiles.append(("big.bin", int(env["BENCH_BIG"]) * 1048576))
for f, n in memfiles:
    print("| %s | %.1f MB | %s | %s |" % (f, n / 1e6, mib(mem("c-" + f)), mib(mem("r-" + f))))
print("| 500 small files | %.1f MB | %s | %s |" % (small_bytes / 1e6, mib(mem("c-small")),
                                                  mib(mem("r-small"))))

print("\n### Helper threads: adding the 500 small files\n")
t = res["threads"]
print("| vyko c '*.*' | median | MB/s |")
print("|---|---|---|")
print("| helper threads (default) | %s | %.1f |" % (ms(t["time_a"][1]), small_bytes / t["time_a"][1] / 1e6))
print("| VYKO_THREADS=0 | %s | %.1f |" % (ms(t["time_b"][1]), small_bytes / t["time_b"][1] / 1e6))
print("\nWith VYKO_THREADS=0 the add takes %s the time it takes with the helper threads." % xcell("threads"))

calls = [l.rstrip("\n").split("\t") for l in open(env["BENCH_CALLS"]) if l.strip()]
if calls:
    print("\n### System calls per file, 500 small files (strace -c -f, all threads)\n")
    print("| run | calls | per file |")
    print("|---|---|---|")
    for label, n in calls:
        print("| %s | %s | %.1f |" % (label, n, int(n) / 500))

if env["BENCH_PREV"]:
    print("\n### Against the previous release (%s)\n" % env["BENCH_PREV_LABEL"])
    print("%s pairs per comparison; `x` = the previous release's time / this build's." %
          env["BENCH_PREV_PAIRS"])
    print("\n| operation | this build | previous release | x |")
    print("|---|---|---|---|")
    for op in ("c", "r"):
        for f in ("text", "binary"):
            r = res["prev %s-%s" % (op, f)]
            print("| `vyko %s` %s (%.0f MB) | %s | %s | %s |" % (
                op, f, nbytes[f] / 1e6, ms(r["time_a"][1]), ms(r["time_b"][1]),
                xcell("prev %s-%s" % (op, f))))
    print("\nThe archives of both builds and the bytes they restore are %s." %
          ("the same" if env["BENCH_PREV_SAME"] == "yes" else "NOT the same"))

print("\n### Targets\n")
def target(ok, text):
    print("- %s %s" % ("PASS" if ok else "FAIL", text))

for f in ("text", "binary"):
    v = x("c-%s compress -b13" % f)[1]
    target(v >= 1.10, "compressing %s.bin: %.2fx compress -b13 (target >= 1.10x)" % (f, v))
    v = x("r-%s compress -d" % f)[1]
    target(v >= 3.5, "restoring %s.bin: %.2fx compress -d (target >= 3.5x)" % (f, v))
v = x("cs tar cf")[1]
target(1 / v <= 2.0, "adding 500 small files: %.2fx the time of tar cf (target <= 2.0x)" % (1 / v))
v = x("rs tar xf")[1]
target(1 / v <= 1.3, "restoring 500 small files: %.2fx the time of tar xf (target <= 1.3x)" % (1 / v))
target(os.path.exists(os.path.join(mdir, "ok-zeros.bin")),
       "the 10 MB run of zero bytes (strings of 7935 bytes) comes back identical")
target(env["BENCH_BAD"] == "0", "every file of the corpus comes back identical from vyko's archives")
peaks = [m for f, _ in memfiles for m in (mem("c-" + f), mem("r-" + f))]
small = [m for m in (mem("c-onemib.bin"), mem("r-onemib.bin"))]
if None in peaks:
    target(False, "peak memory: not measured for every file")
else:
    top, base = max(peaks), max(small)
    target(top <= 8 * 1024 and top - base <= 256,
           "peak memory %s at most, %s for 1 MiB, over files of 1 MiB to %s (target <= 8 MiB,"
           " within 256 KiB of the 1 MiB figure)"
           % (mib(top), mib(base), "%d MiB" % int(env["BENCH_BIG"]) if int(env["BENCH_BIG"]) > 0
              else "20 MB (BIG_MIB=0)"))
v = x("threads")[1]
target(v >= 1.25, "helper threads: the 500-file add is %.2fx as fast as with VYKO_THREADS=0"
       " (target >= 1.25x)" % v)
# No slower than the previous release: failed when more than three pairs in four found this
# build slower (the upper quartile of the ratios below 1), so that a loss of 1 % shows while
# two builds of the same speed pass.
if env["BENCH_PREV"]:
    for op in ("c", "r"):
        for f in ("text", "binary"):
            lo, mid, hi = x("prev %s-%s" % (op, f))
            target(hi >= 1.0, "no slower than the previous release (%s): vyko %s of %s.bin at"
                   " %.3fx (%.3f-%.3f) its speed (target: upper quartile >= 1)"
                   % (env["BENCH_PREV_LABEL"], op, f, mid, lo, hi))
elif env["BENCH_PREV_NOTE"]:
    target(False, "no slower than the previous release: not measured (%s)" % env["BENCH_PREV_NOTE"])
PY
if [ -n "${VARIANTS:-}" ]; then
  say "bench/variants.sh on the patches in $VARIANTS"
  {
    printf '\n### What each piece is worth (bench/variants.sh, patches in %s)\n\n' "$VARIANTS"
    VARIANTS="$VARIANTS" CORES="${CORES:-4-9}" RUNS="${VARIANT_RUNS:-40}" \
      ROUNDS="${VARIANT_ROUNDS:-20}" bash "$repo/bench/variants.sh"
  } >>"$report" || fail "bench/variants.sh failed"
fi
cat "$report"
if [ -n "${RESULTS:-}" ]; then
  mkdir -p "$RESULTS"
  cp "$report" "$plan" "$json"/*.json "$work/pairs.log" "$RESULTS"/
fi
[ "$bad" -eq 0 ] || die "vyko gave wrong results (see INCORRECT lines above)"
