#!/bin/bash
# Checks that the current tree writes the same archives as a reference build, byte for
# byte: every large file of the benchmark corpus (../shared/bench/make_corpus.sh) added
# alone to a new archive, and `c '*.*'` over its 500 small files.
#
#   bash bench/same_archives.sh              reference: commit 8eae618
#   bash bench/same_archives.sh COMMIT       reference: that commit (any name git takes)
#   REF=/path/to/vyko bash bench/same_archives.sh
#
# Environment:
#   REF   reference vyko binary (default: build COMMIT from a git worktree of it in a
#         temporary directory, Release: build_revision in bench/lib.sh)
#   VYKO  vyko binary of the current tree (default: build the working tree, Release, in
#         build/bench-release, as bench/compare.sh does)
#
# Prints one line per archive and exits with 1 when any of them differs (or cannot be
# made), 0 when all are the same.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shared="$repo/../shared"
commit=${1:-8eae618}

# shellcheck source=bench/lib.sh
. "$repo/bench/lib.sh"

for tool in cmake ninja c++ python3 cmp git; do
  command -v "$tool" >/dev/null || die "$tool is needed (Debian: cmake ninja-build g++ python3 diffutils git)"
done
[ -f "$shared/bench/make_corpus.sh" ] || die "no corpus script at $shared/bench/make_corpus.sh"

work=$(mktemp -d "$(scratch_root)/vyko-same.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- the two programs --------------------------------------------------------------------
if [ -n "${REF:-}" ]; then
  [ -x "$REF" ] || die "no vyko binary at REF=$REF"
  ref=$(realpath "$REF")
  ref_label="$ref"
else
  rev=$(git -C "$repo" rev-parse --verify --quiet "$commit^{commit}") || die "no commit $commit"
  say "building the reference, $commit"
  build_revision "$rev" "$work/ref-build" || die "could not build $commit"
  ref="$work/ref-build/src/vyko"
  ref_label="commit $(git -C "$repo" rev-parse --short "$rev")"
fi
if [ -n "${VYKO:-}" ]; then
  [ -x "$VYKO" ] || die "no vyko binary at VYKO=$VYKO"
  new=$(realpath "$VYKO")
else
  say "building the current tree in $repo/build/bench-release"
  release_build "$repo" "$repo/build/bench-release"
  new="$repo/build/bench-release/src/vyko"
fi

# --- corpus ------------------------------------------------------------------------------
corpus="$work/corpus"
mkdir -p "$work/ref" "$work/new"
make_corpus "$corpus"

# --- archives ----------------------------------------------------------------------------
different=0
# compare <label> <archive name> <dir> <vyko arguments before the archive...>
compare() {
  local label=$1 name=$2 dir=$3
  shift 3
  local side
  for side in ref new; do
    local bin=$ref
    [ "$side" = new ] && bin=$new
    if ! (cd "$dir" && "$bin" c "$@" "$work/$side/$name" >"$work/$side/$name.out" 2>&1); then
      printf 'FAILED    %s: the %s build could not make it\n' "$label" "$side"
      different=1
      return
    fi
  done
  local a="$work/ref/$name" b="$work/new/$name"
  if cmp -s "$a" "$b"; then
    printf 'same      %s (%s bytes)\n' "$label" "$(stat -c %s "$b")"
  else
    printf 'DIFFERENT %s: %s bytes, %s in the reference; %s\n' "$label" \
      "$(stat -c %s "$b")" "$(stat -c %s "$a")" "$(cmp "$a" "$b" 2>&1 | head -1)"
    different=1
  fi
}

printf 'Reference: %s. Current tree: %s.\n' "$ref_label" \
  "$(git -C "$repo" rev-parse --short HEAD)$([ -z "$(git -C "$repo" status --porcelain -- src)" ] || echo ' with changes')"
# (archive names in capitals: vyko writes them so)
for f in text binary random zeros; do
  F=$(printf '%s' "$f" | tr '[:lower:]' '[:upper:]')
  compare "$f.bin alone" "$F.VY" "$corpus" "$f.bin"
done
compare "c '*.*' over the 500 small files" SMALL.VY "$corpus/small" '*.*'

if [ "$different" -ne 0 ]; then
  echo "The archives differ."
  exit 1
fi
echo "All archives are the same byte for byte."
