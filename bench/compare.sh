#!/bin/bash
# Whole-program benchmark: vyko side by side with compress, arc, arj and gzip on the shared
# corpus (../shared/bench/make_corpus.sh), in one run, medians of several repetitions.
#
#   bash bench/compare.sh                  builds vyko (Release, build/bench-release) and runs
#   VYKO=/path/to/vyko bash bench/compare.sh
#
# Environment:
#   VYKO     vyko binary to measure (default: build it)
#   RUNS        timed repetitions per command on one large file (default 5; one warm-up
#               run comes before them)
#   SMALL_RUNS  the same for the 500 small files (default 30: a run takes tens of ms)
#   BIG_MIB     also measure vyko's peak memory on a file of this many MiB (default 0:
#               off; 1024 shows that a 1 GiB file takes no more memory than a 1 MiB one)
#   CORES       run the timed commands on these processors only (`taskset -c`, e.g. 4-9;
#               default: no pinning). vyko starts one helper thread fewer than the
#               processors it may use, at most 4.
#   VARIANTS    a directory of patches: also run bench/variants.sh on them (what each
#               piece the patches take out is worth; VARIANT_RUNS runs per build in
#               VARIANT_ROUNDS rounds, default 40 in 20) and add its report
#   RESULTS     directory that keeps the table and hyperfine's JSON (default: nothing kept)
#
# Every command writes real files into the same work directory (on /dev/shm when there
# is one, else in TMPDIR): vyko its archive or restored files, the peers theirs (`-c` output
# redirected to a file), a fresh target for each run (hyperfine --prepare); only console
# text goes to /dev/null. Prints Markdown tables: throughput in MB/s (10^6 bytes of
# original data per second of median wall time), each peer's time divided by vyko's (above
# 1: vyko is faster), the compressed sizes, vyko's peak memory, the helper threads'
# worth, then PASS/FAIL per target. The targets are informational; the exit code is 1
# only when vyko gives a wrong result or fails to run.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shared="$repo/../shared"
runs=${RUNS:-5}
small_runs=${SMALL_RUNS:-30}
big_mib=${BIG_MIB:-0}
pin=()
[ -z "${CORES:-}" ] || pin=(taskset -c "$CORES")

# shellcheck source=bench/lib.sh
. "$repo/bench/lib.sh"

# --- peers and tools ---------------------------------------------------------------------
need=()
{ command -v compress && command -v uncompress; } >/dev/null || need+=(ncompress)
command -v arc >/dev/null || need+=(arc)
command -v arj >/dev/null || need+=(arj)
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v gzip >/dev/null || need+=(gzip)
command -v python3 >/dev/null || need+=(python3)
[ -x /usr/bin/time ] || need+=(time)
if [ -z "${VYKO:-}" ]; then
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

# --- corpus ------------------------------------------------------------------------------
work=$(mktemp -d "$(scratch_root)/vyko-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus" arcs="$work/arcs" outs="$work/outs" json="$work/json" mem="$work/mem"
mkdir -p "$arcs" "$outs" "$json" "$mem"
make_corpus "$corpus"
head -c 1048576 "$corpus/text.bin" >"$corpus/onemib.bin"
large=(text binary random zeros)

q() { printf '%q' "$1"; }
upper() { printf '%s' "$1" | tr '[:lower:]' '[:upper:]'; }
fresh() { printf 'rm -rf %s/%s && mkdir %s/%s' "$O" "$1" "$O" "$1"; } # hyperfine --prepare
V=$(q "$vyko") A=$(q "$arcs") O=$(q "$outs")

bad=0
fail() {
  printf 'INCORRECT: %s\n' "$*" >&2
  bad=1
}

# Runs vyko in a directory under /usr/bin/time -v; keeps its max RSS (KiB) in $mem/<tag>.
vyko_timed() { # vyko_timed <tag> <dir> <vyko arguments...>
  local tag=$1 dir=$2
  shift 2
  if ! (cd "$dir" && /usr/bin/time -v -o "$mem/$tag.time" "$vyko" "$@" >"$mem/$tag.out" 2>"$mem/$tag.err"); then
    fail "vyko $* ($dir) exited with $(sed -n 's/.*Exit status: //p' "$mem/$tag.time")"
    return 1
  fi
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$mem/$tag.time" >"$mem/$tag"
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
for f in "${large[@]}" onemib; do vyko_roundtrip "$f.bin" "$corpus"; done
if [ "$big_mib" -gt 0 ]; then
  mkdir -p "$work/big"
  # Text repeated: compressible like the text file, but of the chosen size.
  { while cat "$corpus/text.bin"; do :; done 2>/dev/null | head -c $((big_mib * 1048576)) >"$work/big/big.bin"; } || true
  [ "$(stat -c %s "$work/big/big.bin")" -eq $((big_mib * 1048576)) ] || die "could not make big.bin"
  vyko_roundtrip big.bin "$work/big"
  rm -rf "$work/big"
fi
# The 500 small files (with the helper threads): for the table only.
rm -rf "$work/rt" && mkdir -p "$work/rt/out"
vyko_timed c-small "$corpus/small" c '*.*' "$work/rt/RT.VY" || true
vyko_timed r-small "$work/rt" r "$work/rt/RT.VY" "$work/rt/out" || true
rm -rf "$work/rt"

# --- timing ------------------------------------------------------------------------------
hf() { # hf <json-name> <runs> <hyperfine arguments...>
  local out=$1 n=$2
  shift 2
  "${pin[@]}" hyperfine --warmup 1 --runs "$n" --style basic --export-json "$json/$out.json" "$@" \
    >>"$work/hyperfine.log" 2>&1 || {
    tail -20 "$work/hyperfine.log" >&2
    die "hyperfine failed on $out (log above)"
  }
}

cd "$corpus"
for f in "${large[@]}"; do
  F=$(upper "$f")
  say "compressing $f.bin ($runs runs each)"
  hf "c-$f" "$runs" \
    -n vyko -p "rm -f $A/$F.VY" "$V c $f.bin $A/$F.VY >/dev/null" \
    -n "compress -b13" -p "rm -f $A/$f.Z" "compress -b13 -c $f.bin >$A/$f.Z" \
    -n arc -p "rm -f $A/$F.ARC" "arc anw $A/$F.ARC $f.bin >/dev/null" \
    -n arj -p "rm -f $A/$F.ARJ" "arj a -y -i $A/$F.ARJ $f.bin >/dev/null" \
    -n "gzip -1" -p "rm -f $A/$f.gz" "gzip -1 -c $f.bin >$A/$f.gz"
  say "restoring $f.bin"
  hf "r-$f" "$runs" \
    -n vyko -p "$(fresh vyko)" "$V r $A/$F.VY $O/vyko >/dev/null" \
    -n uncompress -p "rm -f $O/$f.unz" "uncompress -c $A/$f.Z >$O/$f.unz" \
    -n arc -p "$(fresh arc)" "cd $O/arc && arc xnwo $A/$F.ARC >/dev/null" \
    -n arj -p "$(fresh arj)" "cd $O/arj && arj x -y -i $A/$F.ARJ >/dev/null" \
    -n "gzip -d" -p "rm -f $O/$f.ungz" "gzip -d -c $A/$f.gz >$O/$f.ungz"
  cmp -s "$f.bin" "$outs/vyko/$F.BIN" || fail "$f.bin restored from the timed archive differs"
  for p in "$outs/$f.unz" "$outs/arc/$f.bin" "$outs/arj/$f.bin" "$outs/$f.ungz"; do
    cmp -s "$f.bin" "$p" || printf 'note: peer output %s differs from %s.bin\n' "$p" "$f" >&2
  done
  rm -rf "${outs:?}"/*
done

cd "$corpus/small"
say "adding the 500 small files"
hf c-small "$small_runs" \
  -n vyko -p "rm -f $A/SMALL.VY" "$V c '*.*' $A/SMALL.VY >/dev/null" \
  -n arc -p "rm -f $A/SMALL.ARC" "arc anw $A/SMALL.ARC '*.*' >/dev/null" \
  -n arj -p "rm -f $A/SMALL.ARJ" "arj a -y -i $A/SMALL.ARJ '*.*' >/dev/null"
say "extracting the 500 small files"
hf r-small "$small_runs" \
  -n vyko -p "$(fresh svyko)" "$V r $A/SMALL.VY $O/svyko >/dev/null" \
  -n arc -p "$(fresh sarc)" "cd $O/sarc && arc xnwo $A/SMALL.ARC >/dev/null" \
  -n arj -p "$(fresh sarj)" "cd $O/sarj && arj x -y -i $A/SMALL.ARJ >/dev/null"
say "adding the 500 small files with and without helper threads"
hf c-threads "$small_runs" \
  -n "helper threads" -p "rm -f $A/SMALL.VY" "VYKO_THREADS= $V c '*.*' $A/SMALL.VY >/dev/null" \
  -n "VYKO_THREADS=0" -p "rm -f $A/SMALL0.VY" "VYKO_THREADS=0 $V c '*.*' $A/SMALL0.VY >/dev/null"
cmp -s "$arcs/SMALL.VY" "$arcs/SMALL0.VY" || fail "the add without helper threads makes another archive"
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
BENCH_JSON="$json" BENCH_MEM="$mem" BENCH_SIZES="$sizes" BENCH_RUNS="$runs" BENCH_BAD="$bad" \
  BENCH_SMALL_RUNS="$small_runs" BENCH_CORES="${CORES:-}" BENCH_FS="$(df -T "$work" | awk 'NR == 2 { print $2 }')" \
  BENCH_DATE="$(date -u '+%Y-%m-%d %H:%M UTC')" BENCH_NPROC="$(nproc)" BENCH_CPU="${cpu:-unknown}" \
  BENCH_REV="$rev" BENCH_OS="$(uname -sr)" BENCH_BIG="$big_mib" python3 - >"$report" <<'PY'
import json, os

env = os.environ
jdir, mdir = env["BENCH_JSON"], env["BENCH_MEM"]
sizes = {}
for line in open(env["BENCH_SIZES"]):
    f = line.rstrip("\n").split("\t")
    sizes[f[0]] = f[1:]

def medians(name):
    with open(os.path.join(jdir, name + ".json")) as fh:
        return {r["command"]: r["median"] for r in json.load(fh)["results"]}

def mem(tag):
    try:
        return int(open(os.path.join(mdir, tag)).read().split()[0])
    except (OSError, IndexError, ValueError):
        return None

def mib(kib):
    return "n/a" if kib is None else "%.2f MiB" % (kib / 1024)

print("Date: %s. Machine: %s, %s cores (`nproc`), %s. vyko %s." %
      (env["BENCH_DATE"], env["BENCH_CPU"], env["BENCH_NPROC"], env["BENCH_OS"], env["BENCH_REV"]))
print("Wall time of the whole process, median of %s runs after one warm-up (hyperfine), %s for"
      % (env["BENCH_RUNS"], env["BENCH_SMALL_RUNS"]))
print("the 500 small files; %s; every program writes its files to %s." %
      ("on processors " + env["BENCH_CORES"] if env["BENCH_CORES"] else "not pinned",
       env["BENCH_FS"] or "the work directory's file system"))
print("MB/s = 10^6 bytes of original data per second; `x` = the peer's time / vyko's time")
print("(above 1: vyko is faster).")

files = ["text.bin", "binary.bin", "random.bin", "zeros.bin"]
ratio = {}  # (op, file, peer) -> peer time / vyko time

print("\n### vyko against compress -b13 / uncompress\n")
print("| 20 MB | vyko c | compress -b13 | ratio | vyko r | uncompress | ratio |")
print("|---|---|---|---|---|---|---|")
for f, label in (("text", "text"), ("binary", "binary"), ("random", "random (10 MB)")):
    nbytes = int(sizes[f + ".bin"][0])
    mc, mr = medians("c-" + f), medians("r-" + f)
    rate = lambda t: "%.1f MB/s" % (nbytes / t / 1e6)
    print("| %s | %s | %s | %.2fx | %s | %s | %.2fx |" % (
        label, rate(mc["vyko"]), rate(mc["compress -b13"]), mc["compress -b13"] / mc["vyko"],
        rate(mr["vyko"]), rate(mr["uncompress"]), mr["uncompress"] / mr["vyko"]))

def table(title, op, peers, rows):
    print("\n### %s\n" % title)
    print("| data | vyko | " + " | ".join(peers) + " |")
    print("|---" * (len(peers) + 2) + "|")
    for label, key, jname in rows:
        m = medians(jname)
        nbytes = int(sizes[key][0])
        tv = m["vyko"]
        cells = ["%.1f MB/s" % (nbytes / tv / 1e6)]
        for p in peers:
            ratio[(op, key, p)] = m[p] / tv
            cells.append("%.1f MB/s, %.2fx" % (nbytes / m[p] / 1e6, m[p] / tv))
        print("| %s (%.1f MB) | %s |" % (label, nbytes / 1e6, " | ".join(cells)))

table("Compressing one file into a new archive", "c",
      ["compress -b13", "arc", "arj", "gzip -1"], [(f, f, "c-" + f[:-4]) for f in files])
table("Restoring it", "r", ["uncompress", "arc", "arj", "gzip -d"],
      [(f, f, "r-" + f[:-4]) for f in files])
table("500 small files (1-20 KiB): adding to a new archive", "cs", ["arc", "arj"],
      [("500 small files", "500 small files", "c-small")])
table("500 small files: extracting all", "rs", ["arc", "arj"],
      [("500 small files", "500 small files", "r-small")])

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
memfiles = [("onemib.bin", 1048576)] + [(f, int(sizes[f][0])) for f in files]
if int(env["BENCH_BIG"]) > 0:
    memfiles.append(("big.bin", int(env["BENCH_BIG"]) * 1048576))
for f, n in memfiles:
    print("| %s | %.1f MB | %s | %s |" % (f, n / 1e6, mib(mem("c-" + f)), mib(mem("r-" + f))))
print("| 500 small files | %.1f MB | %s | %s |" % (int(sizes["500 small files"][0]) / 1e6,
                                                  mib(mem("c-small")), mib(mem("r-small"))))

print("\n### Helper threads: adding the 500 small files\n")
mt = medians("c-threads")
threads_x = mt["VYKO_THREADS=0"] / mt["helper threads"]
print("| vyko c '*.*' | median | MB/s |")
print("|---|---|---|")
nsmall = int(sizes["500 small files"][0])
for name in ("helper threads", "VYKO_THREADS=0"):
    print("| %s | %.1f ms | %.1f |" % (name, mt[name] * 1e3, nsmall / mt[name] / 1e6))
print("\nWith VYKO_THREADS=0 the add takes %.2fx the time it takes with the helper threads." % threads_x)

print("\n### Targets\n")
def target(ok, text):
    print("- %s %s" % ("PASS" if ok else "FAIL", text))

for op, peer, need, what, which in [
        ("c", "compress -b13", 1.05, "compressing", ("text.bin", "binary.bin")),
        ("c", "compress -b13", 1.0, "compressing", ("random.bin",)),
        ("r", "uncompress", 5, "restoring", ("text.bin", "binary.bin"))]:
    for f in which:
        x = ratio[(op, f, peer)]
        target(x >= need, "%s %s: %.2fx the throughput of %s (target >= %gx)" % (what, f, x, peer, need))
for op, what in [("cs", "adding"), ("rs", "extracting")]:
    for peer in ("arc", "arj"):
        x = ratio[(op, "500 small files", peer)]
        target(x >= 2, "%s 500 small files: %.2fx the throughput of %s (target >= 2x)" % (what, x, peer))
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
target(threads_x >= 1.25, "helper threads: the 500-file add is %.2fx as fast as with"
       " VYKO_THREADS=0 (target >= 1.25x)" % threads_x)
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
  cp "$report" "$json"/*.json "$work/hyperfine.log" "$RESULTS"/
fi
[ "$bad" -eq 0 ] || die "vyko gave wrong results (see INCORRECT lines above)"
