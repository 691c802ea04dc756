#!/usr/bin/env bash
# Checks what each layer of src/ may include and that only the host seam calls the
# operating system:
#   platform  nothing above it;  archive  platform;  engine  platform;  console  platform;
#   commands  archive, engine, console, platform;  main  everything.
# Inside commands/, each command's room (add/, extract/, list/, ...) includes only its own
# files and commands/shared/; shared/ includes no room.
# Outside src/platform no POSIX header is included; inside it, only host.h and
# posix_host.cpp include the headers that declare system calls, and only posix_host.cpp
# calls a function at global scope (::open, ::read, ...). Every folder of src/ has a
# README.md whose table names each of the folder's files (`name.cpp`, or `name.*` for all
# of a name).
set -uo pipefail
cd "$(dirname "$0")/../src"
bad=0
complain() {
  echo "check_layers: $*"
  bad=1
}

declare -A allowed=(
  [platform]="platform"
  [archive]="archive platform"
  [engine]="engine platform"
  [console]="console platform"
  [commands]="commands archive engine console platform"
  [main]="main commands archive engine console platform"
)
for layer in "${!allowed[@]}"; do
  while IFS=: read -r file _ line; do
    target=$(sed -n 's/^#include "\([a-z]*\)\/.*/\1/p' <<<"$line")
    [ -n "$target" ] || continue
    [[ " ${allowed[$layer]} " == *" $target "* ]] || complain "$file includes $target/ (not allowed in $layer)"
  done < <(grep -rn --include='*.cpp' --include='*.h' '^#include "' "$layer" 2>/dev/null)
done

for room in commands/*/; do
  room=$(basename "$room")
  while IFS=: read -r file _ line; do
    target=$(sed -n 's/^#include "commands\/\([a-z_]*\)\/.*/\1/p' <<<"$line")
    [ -n "$target" ] || continue
    [ "$target" = "$room" ] || [ "$target" = shared ] ||
      complain "$file includes commands/$target/ (a room uses only its own files and shared/)"
  done < <(grep -rn --include='*.cpp' --include='*.h' '^#include "commands/' "commands/$room")
done
while IFS= read -r hit; do complain "a file of commands/ outside a room: $hit"; done < <(
  find commands -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \))

posix='<(unistd|fcntl|dirent|termios|poll|signal|pthread|iconv|langinfo|locale|sched|time)\.h>|<sys/'
calls='<(unistd|pthread|langinfo|locale|sched)\.h>|<sys/(xattr|file|vfs|statfs|ioctl)\.h>'
while IFS= read -r hit; do complain "POSIX header outside the platform: $hit"; done < <(
  grep -nE "^#include ($posix)" $(find archive commands console engine main \( -name '*.cpp' -o -name '*.h' \)))
while IFS= read -r hit; do complain "system calls declared outside the seam: $hit"; done < <(
  grep -nE "^#include ($calls)" platform/*.cpp platform/*.h | grep -vE '^platform/(posix_host\.cpp|host\.h):')
while IFS= read -r hit; do complain "host call outside the seam: $hit"; done < <(
  grep -nE '(^|[^A-Za-z0-9_>])::[a-z_][a-z0-9_]*\(' $(find . \( -name '*.cpp' -o -name '*.h' \)) |
    grep -v '^\./platform/posix_host\.cpp:')

while IFS= read -r dir; do
  if [ ! -f "$dir/README.md" ]; then
    complain "${dir#./} has no README.md"
    continue
  fi
  for f in "$dir"/*.cpp "$dir"/*.h; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    grep -qF -e "\`$name\`" -e "\`${name%.*}.*\`" "$dir/README.md" ||
      complain "${f#./} is not in ${dir#./}/README.md"
  done
done < <(find . -mindepth 1 -type d)

[ "$bad" -eq 0 ] && echo "check_layers: every layer includes only what it may; only the seam calls the host; every folder's README names its files"
exit "$bad"
