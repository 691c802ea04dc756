# shellcheck shell=bash
# Pieces the benchmark scripts share; sourced by them, after `shared` is set (the project's
# shared files). Messages name the script that runs.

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

# make_corpus <dir>: the shared benchmark corpus, made in <dir>.
make_corpus() {
  mkdir -p "$1"
  say "making the corpus in $1"
  # (its text step ends the xargs/cat pipe early by design; that one notice is dropped)
  (cd "$1" && bash "${shared:?}/bench/make_corpus.sh") 2> >(grep -v 'terminated by signal 13' >&2)
}
