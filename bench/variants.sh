#!/bin/bash
# What a piece of the program is worth on the 500 small files: builds the current tree and
# one variant per patch (each patch takes one piece out, or changes one setting), then
# times `vyko c '*.*' S.VY` in small/ and `vyko r S.VY DIR` into an empty directory with
# every build, the builds alternating, and prints medians against the unpatched build.
#
#   bash bench/variants.sh /path/to/a.patch /path/to/b.patch ...
#   VARIANTS=/dir/of/patches bash bench/variants.sh      (every *.patch in it, by name)
#
# Environment:
#   VARIANTS  directory of *.patch files, used when no patch is named
#   RUNS      timed runs per build and command (default 40), in ROUNDS rounds
#   ROUNDS    rounds (default 20); each round times every build RUNS/ROUNDS times more,
#             in an order turned by one from the last round, after WARMUP runs of each:
#             a disturbance from outside falls on all builds alike
#   WARMUP    warm-up runs per build and round (default 1)
#   PERF_RUNS runs under `perf stat` per build and command (default 20), alternating
#   CORES     processors to run on (default 4-9: the helper threads need several)
#   WORK_ROOT where the builds, the corpus and every archive and output go (default:
#             /dev/shm when there is one, else TMPDIR or /tmp)
#   RESULTS   directory that keeps the report and the raw figures (default: nothing kept)
#
# A patch applies to the tree with `patch -p1`. The builds are Release builds of the
# working tree as it is (uncommitted changes too) in a temporary directory (see WORK_ROOT),
# where the corpus is made as well. The report gives per build and
# command: the median wall time and the spread (its quartiles, and the quartiles of the
# ratio to the unpatched build round by round), the processor time and context switches of
# `perf stat`, the peak resident set size, and the host calls per file (`strace -c -f`).
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shared="$repo/../shared"
runs=${RUNS:-40}
rounds=${ROUNDS:-20}
warmup=${WARMUP:-1}
perf_runs=${PERF_RUNS:-20}
cores=${CORES:-4-9}

# shellcheck source=bench/lib.sh
. "$repo/bench/lib.sh"

patches=("$@")
if [ ${#patches[@]} -eq 0 ]; then
  [ -n "${VARIANTS:-}" ] || die "name the patches, or a directory of them in VARIANTS"
  mapfile -t patches < <(find "$VARIANTS" -maxdepth 1 -name '*.patch' | sort)
  [ ${#patches[@]} -gt 0 ] || die "no *.patch in $VARIANTS"
fi
for p in "${patches[@]}"; do [ -f "$p" ] || die "no patch $p"; done
[ $((runs % rounds)) -eq 0 ] || die "RUNS ($runs) is not a multiple of ROUNDS ($rounds)"

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v strace >/dev/null || need+=(strace)
command -v perf >/dev/null || need+=(linux-perf)
command -v patch >/dev/null || need+=(patch)
[ -x /usr/bin/time ] || need+=(time)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
install_missing "${need[@]}"

work=$(mktemp -d "${WORK_ROOT:-$(scratch_root)}/vyko-variants.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/json" "$work/perf" "$work/mem" "$work/strace"

# --- builds ------------------------------------------------------------------------------
tree="$work/tree"
mkdir -p "$tree"
git -C "$repo" ls-files -z --cached --others --exclude-standard |
  (cd "$repo" && tar --null -T - -cf -) | tar -xf - -C "$tree"

build() { # build <name> [patch]: leaves the binary in $work/bin/<name>
  local name=$1 patch=${2:-} src="$work/src-$1"
  cp -a "$tree" "$src"
  if [ -n "$patch" ]; then
    patch -s -p1 -d "$src" <"$patch" || die "$patch does not apply"
  fi
  release_build "$src" "$src/build"
  cp "$src/build/src/vyko" "$work/bin/$name"
  rm -rf "$src"
}

names=(base)
say "building the current tree"
build base
for p in "${patches[@]}"; do
  n=$(basename "$p" .patch)
  say "building $n"
  build "$n" "$p"
  names+=("$n")
done

# --- corpus ------------------------------------------------------------------------------
corpus="$work/corpus"
make_corpus "$corpus"
rm -f "$corpus"/*.bin
small="$corpus/small"
arcs="$work/arcs" outs="$work/outs"
mkdir -p "$arcs" "$outs"
files=$(find "$small" -type f | wc -l)

# Every build must make the same archive and restore every file.
# (archives and directories are named by number: vyko writes an archive name in capitals)
for ((i = 0; i < ${#names[@]}; i++)); do
  n=${names[$i]}
  (cd "$small" && "$work/bin/$n" c '*.*' "$arcs/A$i.VY" >/dev/null) || die "$n: the add failed"
  cmp -s "$arcs/A0.VY" "$arcs/A$i.VY" || die "$n makes another archive than the current tree"
  rm -rf "$outs/O$i" && mkdir "$outs/O$i"
  "$work/bin/$n" r "$arcs/A$i.VY" "$outs/O$i" >/dev/null || die "$n: the extract failed"
  for f in "$small"/*; do
    b=$(basename "$f" | tr '[:lower:]' '[:upper:]')
    cmp -s "$f" "$outs/O$i/$b" || die "$n: $b does not come back identical"
  done
  rm -rf "${outs:?}/O$i"
done

# --- timing ------------------------------------------------------------------------------
count=${#names[@]}
per_round=$((runs / rounds))
cp "$arcs/A0.VY" "$work/S.VY" # what every extract reads

# The command of a build as words in CMD (add into a new archive, extract into an empty
# directory), and what makes its target fresh.
index_of() { # the number of a build in names
  local i
  for ((i = 0; i < count; i++)); do [ "${names[$i]}" != "$1" ] || { echo "$i"; return; }; done
}
words() { # words <add|ext> <name>
  if [ "$1" = add ]; then
    CMD=("$work/bin/$2" c '*.*' "$arcs/A$(index_of "$2").VY")
  else
    CMD=("$work/bin/$2" r "$work/S.VY" "$outs/O$(index_of "$2")")
  fi
}
line() { # the command as one line, for hyperfine -N
  words "$@"
  printf '%q ' "${CMD[@]}"
}
fresh() {
  local i
  i=$(index_of "$2")
  if [ "$1" = add ]; then rm -f "$arcs/A$i.VY"; else rm -rf "${outs:?}/O$i" && mkdir "$outs/O$i"; fi
}
prep_line() {
  local i
  i=$(index_of "$2")
  if [ "$1" = add ]; then
    printf 'rm -f %q' "$arcs/A$i.VY"
  else
    # (hyperfine -N runs the prepare without a shell too)
    printf 'sh -c %q' "rm -rf $outs/O$i && mkdir $outs/O$i"
  fi
}

cd "$small"
for op in add ext; do
  for ((r = 0; r < rounds; r++)); do
    say "timing $op, round $((r + 1)) of $rounds"
    args=()
    for ((i = 0; i < count; i++)); do
      n=${names[$(((i + r) % count))]}
      args+=(-n "$n" -p "$(prep_line "$op" "$n")" "$(line "$op" "$n")")
    done
    taskset -c "$cores" hyperfine -N --warmup "$warmup" --runs "$per_round" --style none \
      --export-json "$work/json/$op-$r.json" "${args[@]}" >>"$work/hyperfine.log" 2>&1 ||
      { tail -20 "$work/hyperfine.log" >&2; die "hyperfine failed"; }
  done
done

# perf stat: processor time and context switches, the builds alternating run by run.
say "perf stat ($perf_runs runs per build and command), peak memory, host calls"
for op in add ext; do
  for ((k = 0; k < perf_runs; k++)); do
    for n in "${names[@]}"; do
      fresh "$op" "$n"
      words "$op" "$n"
      taskset -c "$cores" perf stat -x, -e task-clock,context-switches,cpu-migrations \
        -o "$work/perf/$op-$n-$k.csv" -- "${CMD[@]}" >/dev/null
    done
  done
done

# Peak memory, five runs each (the median is reported).
for op in add ext; do
  for n in "${names[@]}"; do
    for k in 1 2 3 4 5; do
      fresh "$op" "$n"
      words "$op" "$n"
      taskset -c "$cores" /usr/bin/time -f %M -o "$work/mem/$op-$n-$k" "${CMD[@]}" >/dev/null
    done
  done
done

# Host calls, every thread.
for op in add ext; do
  for n in "${names[@]}"; do
    fresh "$op" "$n"
    words "$op" "$n"
    taskset -c "$cores" strace -c -f -o "$work/strace/$op-$n.txt" "${CMD[@]}" >/dev/null
  done
done
cd "$work"

# --- report ------------------------------------------------------------------------------
rev=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -z "$(git -C "$repo" status --porcelain -- src 2>/dev/null)" ] || rev="$rev+changes"
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
report="$work/report.md"
V_WORK="$work" V_NAMES="${names[*]}" V_ROUNDS="$rounds" V_RUNS="$runs" V_FILES="$files" \
  V_PERF="$perf_runs" V_CORES="$cores" V_REV="$rev" V_CPU="${cpu:-unknown}" \
  V_DATE="$(date -u '+%Y-%m-%d %H:%M UTC')" V_NPROC="$(nproc)" \
  V_FS="$(df -T "$work" | awk 'NR == 2 { print $2 }')" python3 - >"$report" <<'PY'
import json, os, statistics

env = os.environ
work, names = env["V_WORK"], env["V_NAMES"].split()
rounds, files = int(env["V_ROUNDS"]), int(env["V_FILES"])

def quartiles(xs):
    q = statistics.quantiles(xs, n=4, method="inclusive")
    return q[0], q[2]

times = {}    # (op, name) -> all times (s)
per_round = {}  # (op, name) -> median per round
for op in ("add", "ext"):
    for r in range(rounds):
        with open(os.path.join(work, "json", "%s-%d.json" % (op, r))) as fh:
            for res in json.load(fh)["results"]:
                key = (op, res["command"])
                times.setdefault(key, []).extend(res["times"])
                per_round.setdefault(key, []).append(statistics.median(res["times"]))

def perf(op, name):
    clock, switches = [], []
    k = 0
    while True:
        path = os.path.join(work, "perf", "%s-%s-%d.csv" % (op, name, k))
        if not os.path.exists(path):
            break
        for line in open(path):
            f = line.strip().split(",")
            if len(f) < 3:
                continue
            if f[2] == "task-clock":
                clock.append(float(f[0]))
            elif f[2] == "context-switches":
                switches.append(float(f[0]))
        k += 1
    return (statistics.median(clock) if clock else None,
            statistics.median(switches) if switches else None)

def mem(op, name):
    vals = []
    for k in range(1, 6):
        try:
            vals.append(int(open(os.path.join(work, "mem", "%s-%s-%d" % (op, name, k))).read().split()[-1]))
        except (OSError, ValueError, IndexError):
            pass
    return statistics.median(vals) / 1024 if vals else None

def strace_table(op, name):
    """{call: count} and the total, from the table of `strace -c`."""
    calls, total = {}, 0
    for line in open(os.path.join(work, "strace", "%s-%s.txt" % (op, name))):
        f = line.split()
        if len(f) < 5 or not f[3].isdigit():
            continue
        if f[-1] == "total":
            total = int(f[3])
        else:
            calls[f[-1]] = int(f[3])
    return calls, total

print("Date: %s. Machine: %s, %s cores (`nproc`); timed on cores %s; files on %s. vyko %s." %
      (env["V_DATE"], env["V_CPU"], env["V_NPROC"], env["V_CORES"], env["V_FS"], env["V_REV"]))
print("%s runs per build and command in %d rounds (hyperfine -N, warm-up each round, the"
      % (env["V_RUNS"], rounds))
print("builds in a turning order); %d files. `x` = the build's median / the unpatched"
      % files)
print("build's median (above 1: the build takes longer, so what its patch takes out saves")
print("time); `x` by round: the quartiles of that ratio taken round by round. Processor time")
print("and context switches: medians of %s runs" % env["V_PERF"])
print("of `perf stat -e task-clock,context-switches`. Peak: maximum resident set size.")
for op, title in (("add", "add the 500 files to a new archive (`vyko c '*.*' S.VY`)"),
                  ("ext", "extract them into an empty directory (`vyko r S.VY DIR`)")):
    print("\n### %s\n" % title)
    print("| build | median | quartiles | x | x by round | processor time | context switches | peak | host calls per file |")
    print("|---|---|---|---|---|---|---|---|---|")
    base = statistics.median(times[(op, "base")])
    for n in names:
        t = times[(op, n)]
        med = statistics.median(t)
        lo, hi = quartiles(t)
        ratios = [a / b for a, b in zip(per_round[(op, n)], per_round[(op, "base")])]
        rlo, rhi = quartiles(ratios) if len(ratios) > 1 else (ratios[0], ratios[0])
        clock, sw = perf(op, n)
        m = mem(op, n)
        print("| %s | %.2f ms | %.2f-%.2f | %.3f | %.3f-%.3f | %s | %s | %s | %.1f |" % (
            n, med * 1e3, lo * 1e3, hi * 1e3, med / base, rlo, rhi,
            "-" if clock is None else "%.1f ms" % clock,
            "-" if sw is None else "%.0f" % sw,
            "-" if m is None else "%.2f MiB" % m, strace_table(op, n)[1] / files))
print("\nHost calls per file: `strace -c -f` (every thread) of one run, divided by %d." % files)
print("The unpatched build's calls per file, by call:\n")
add, add_total = strace_table("add", "base")
ext, ext_total = strace_table("ext", "base")
print("| call | add | extract |")
print("|---|---|---|")
other = [0, 0]
for c in sorted(set(add) | set(ext), key=lambda c: -(add.get(c, 0) + ext.get(c, 0))):
    a, e = add.get(c, 0), ext.get(c, 0)
    if max(a, e) >= 0.1 * files:
        print("| %s | %.2f | %.2f |" % (c, a / files, e / files))
    else:
        other = [other[0] + a, other[1] + e]
print("| others (process start, memory) | %.2f | %.2f |" % (other[0] / files, other[1] / files))
print("| all | %.1f | %.1f |" % (add_total / files, ext_total / files))
PY
cat "$report"
if [ -n "${RESULTS:-}" ]; then
  mkdir -p "$RESULTS"
  cp -r "$report" "$work/json" "$work/perf" "$work/mem" "$work/strace" "$work/hyperfine.log" "$RESULTS"/
fi
