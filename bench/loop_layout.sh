#!/bin/bash
# Where the encoder's hot loop lies in a vyko binary: the address of encode_block, the
# walk's first instruction (the target of the branch that follows its bitmap test) and that
# branch, each with its offset in the function and in its 64-byte line. The loop's speed
# moves by up to 5 % with its place in the line (docs/benchmarks.md, "Where the encoder's
# loop lies"); after a change to the loop, look here and measure the places again.
#
#   bash bench/loop_layout.sh [VYKO]      (default: build/bench-release/src/vyko)
#
# Needs objdump (binutils). x86-64 builds only.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${1:-$repo/build/bench-release/src/vyko}
[ -x "$bin" ] || {
  echo "loop_layout.sh: no vyko binary at $bin" >&2
  exit 1
}
command -v objdump >/dev/null || {
  echo "loop_layout.sh: objdump is needed (Debian: binutils)" >&2
  exit 1
}

objdump -d --no-show-raw-insn -C "$bin" | python3 -c '
import re, sys
start = branch = target = None
seen_bt = False
done = False
for line in sys.stdin:  # read to the end: objdump must not meet a closed pipe
    if done:
        continue
    if start is None:
        m = re.match(r"([0-9a-f]+) <vyko::engine::\(anonymous namespace\)::encode_block", line)
        if m:
            start = int(m.group(1), 16)
        continue
    f = line.split()
    if not f:
        done = True
    elif seen_bt:
        branch, target = int(f[0].rstrip(":"), 16), int(f[2], 16)
        done = True
    else:
        seen_bt = len(f) > 1 and f[1] == "bt"
if start is None or branch is None:
    sys.exit("loop_layout.sh: no encode_block walk found")
print("encode_block at 0x%x (%d into its 4 KiB page)" % (start, start % 4096))
print("walk starts   at 0x%x: +0x%x in the function, %d into its 64-byte line" % (target, target - start, target % 64))
print("bitmap branch at 0x%x: +0x%x in the function, %d into its 64-byte line" % (branch, branch - start, branch % 64))
'
