# shellcheck shell=bash
# Pieces the benchmark scripts share; sourced by them, after `repo` and `shared` are set
# (the project's shared files, beside the checkout). Messages name the script that runs.

# A checkout in a folder of worktrees finds the shared files one level further up;
# SHARED names them anywhere else.
if [ -n "${SHARED:-}" ]; then
  shared=$SHARED
elif [ ! -d "${shared:-}" ] && [ -d "${repo:?}/../../shared" ]; then
  shared=$(cd "$repo/../../shared" && pwd)
fi

say() { printf '== %s\n' "$*" >&2; }
die() {
  printf '%s: %s\n' "$(basename "$0")" "$*" >&2
  exit 1
}
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# install_missing <Debian package...>: installs them (nothing when none is named).
install_missing() {
  [ $# -gt 0 ] || return 0
  say "installing $*"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

# Where scratch files go: a RAM disk when there is one (no disk in the figures), else TMPDIR
# or /tmp.
scratch_root() {
  local root=${TMPDIR:-/tmp}
  [ -d /dev/shm ] && [ -w /dev/shm ] && root=/dev/shm
  printf '%s' "$root"
}

# release_build <source dir> <build dir>: a Release build of vyko alone, in <build
# dir>/src/vyko; its log is shown when it fails.
release_build() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYKO_TESTS=OFF >/dev/null
  cmake --build "$2" --target vyko >"$2/vyko-build.log" 2>&1 || {
    tail -30 "$2/vyko-build.log" >&2
    die "the build in $2 failed"
  }
}

# build_revision <revision> <build dir>: a Release build of vyko as it was at <revision> (any
# name git takes) in <build dir>/src/vyko, from a worktree of it in a temporary directory
# that goes again; it returns 1 when the revision or its build fails.
build_revision() {
  local rev=$1 dir=$2
  (
    tree=$(mktemp -d "$(scratch_root)/vyko-rev.XXXXXX") || exit 1
    trap 'git -C "$repo" worktree remove --force "$tree/src" >/dev/null 2>&1; rm -rf "$tree"
      git -C "$repo" worktree prune >/dev/null 2>&1' EXIT
    git -C "$repo" worktree add --detach --quiet "$tree/src" "$rev" || exit 1
    mkdir -p "$dir" && cmake -S "$tree/src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVYKO_TESTS=OFF >/dev/null || exit 1
    cmake --build "$dir" --target vyko >"$dir/vyko-build.log" 2>&1 || {
      tail -30 "$dir/vyko-build.log" >&2
      exit 1
    }
  )
}

# The revision in bench/previous_release (its first line that is not a comment).
previous_release() {
  sed -n '/^[[:space:]]*[^#[:space:]]/{s/^[[:space:]]*//;s/[[:space:]].*//;p;q}' "${repo:?}/bench/previous_release"
}

# make_corpus <dir>: the shared benchmark corpus, made in <dir>.
make_corpus() {
  mkdir -p "$1"
  say "making the corpus in $1"
  # (its text step ends the xargs/cat pipe early by design; that one notice is dropped)
  (cd "$1" && bash "${shared:?}/bench/make_corpus.sh") 2> >(grep -v 'terminated by signal 13' >&2)
}
