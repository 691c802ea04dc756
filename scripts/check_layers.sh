#!/usr/bin/env bash
# Checks what each layer of src/ may include and that only the host seam calls the
# operating system:
#   platform  nothing above it;  archive  nothing;  console  platform;
#   engine    platform/files/fd_io.h, platform/files/helper_threads.h,
#             platform/text/text_output.h and archive/little_endian.h only (the last a leaf
#             header: it includes nothing of the program);
#   commands  archive, engine, console, platform;  main  everything.
# Inside platform/, each room includes only its own files and the rooms below it (the table
# `rooms` below: one way, no circle); platform/host/host.h is included only by the platform,
# and the files room's own helpers (host_files.h, host_cache.h) only by that room.
# Inside commands/, each command's room (add/, extract/, list/, ...) includes only its own
# files and commands/shared/; shared/ includes no room.
# Outside src/platform no POSIX header is included; inside it, only host/ includes the
# headers that declare system calls, and only host/posix_host.cpp calls a function at global
# scope (::open, ::read, ...). Every folder of src/ has a README.md whose table names each
# of the folder's files (`name.cpp`, or `name.*` for all of a name) and each of its folders
# (`name/`).
set -uo pipefail
cd "$(dirname "$0")/../src"
bad=0
complain() {
  echo "check_layers: $*"
  bad=1
}

# includes <dir>: "file:line:#include ..." for every project include under <dir>.
includes() {
  grep -rn --include='*.cpp' --include='*.h' '^#include "' "$1" 2>/dev/null
}
# target <line> <depth>: the first <depth> folders of the included path ("platform/files").
target() {
  sed -n 's/^#include "\(\([a-z_]*\/\)\{'"$2"'\}\).*/\1/p' <<<"$1" | sed 's/\/$//'
}
# may_include <dir> <depth> <allowed> <why>: complains of each include in <dir> whose first
# <depth> folders are none of <allowed>. At depth 2 only the includes of <dir>'s own layer
# count (its rooms); those of the other layers are the layer check's.
may_include() {
  local dir=$1 depth=$2 allowed=$3 why=$4 to
  while IFS=: read -r file _ line; do
    to=$(target "$line" "$depth")
    [ -n "$to" ] || continue
    [ "$depth" -eq 1 ] || [[ $to == "${dir%%/*}"/* ]] || continue
    [[ " $allowed " == *" $to "* ]] || complain "$file includes $to/ ($why)"
  done < <(includes "$dir")
}

declare -A allowed=(
  [platform]="platform"
  [archive]="archive"
  [console]="console platform"
  [commands]="commands archive engine console platform"
  [main]="main commands archive engine console platform"
)
for layer in "${!allowed[@]}"; do
  may_include "$layer" 1 "${allowed[$layer]}" "not allowed in $layer"
done
engine_may="platform/files/fd_io.h platform/files/helper_threads.h platform/text/text_output.h archive/little_endian.h"
while IFS=: read -r file _ line; do
  header=$(sed -n 's/^#include "\(.*\)".*/\1/p' <<<"$line")
  [[ $header == engine/* || " $engine_may " == *" $header "* ]] ||
    complain "$file includes $header (the engine includes only $engine_may)"
done < <(includes engine)
while IFS= read -r hit; do complain "archive/little_endian.h is to stay a leaf: $hit"; done < <(
  grep -n '^#include "' archive/little_endian.h)

# The platform's rooms, each with the rooms it may include (besides its own files).
declare -A rooms=(
  [host]=""
  [text]="host"
  [terminal]="host text"
  [files]="host text"
  [process]="host text terminal"
)
# The rooms bottom up: a room may include only rooms before it, so the imports cannot circle.
order=(host text terminal files process)
for i in "${!order[@]}"; do
  for below in ${rooms[${order[$i]}]}; do
    [[ " ${order[*]:0:$i} " == *" $below "* ]] ||
      complain "platform/${order[$i]}/ may include $below/, which is not below it in the rooms' order"
  done
done
[ ${#order[@]} -eq ${#rooms[@]} ] || complain "the rooms' order and their table differ"
for room in "${!rooms[@]}"; do
  [ -d "platform/$room" ] || complain "platform/$room/ is in the table of rooms but not there"
  # shellcheck disable=SC2086 # the room and the rooms below it, each as platform/<room>
  may_include "platform/$room" 2 "$(printf 'platform/%s ' "$room" ${rooms[$room]})" \
    "platform/$room/ includes its own files and only these rooms: ${rooms[$room]:-none}"
done
for dir in platform/*/; do
  room=$(basename "$dir")
  [ -n "${rooms[$room]+set}" ] || complain "platform/$room/ is not in check_layers.sh's table of rooms"
done
while IFS= read -r hit; do complain "a file of platform/ outside a room: $hit"; done < <(
  find platform -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \))
# Headers of one part that no other part may include: header, and where it may be included.
private=(
  "platform/host/host.h platform"
  "platform/files/host_files.h platform/files"
  "platform/files/host_cache.h platform/files"
)
for rule in "${private[@]}"; do
  read -r header inside <<<"$rule"
  while IFS= read -r hit; do complain "$hit includes $header (only $inside/ may)"; done < <(
    grep -rln --include='*.cpp' --include='*.h' "^#include \"$header\"" . | sed 's/^\.\///' |
      grep -v "^$inside/")
done

for room in commands/*/; do
  room=$(basename "$room")
  may_include "commands/$room" 2 "commands/$room commands/shared" \
    "a room uses only its own files and shared/"
done
while IFS= read -r hit; do complain "a file of commands/ outside a room: $hit"; done < <(
  find commands -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \))

posix='<(unistd|fcntl|dirent|termios|poll|signal|pthread|iconv|langinfo|locale|sched|time)\.h>|<sys/'
calls='<(unistd|pthread|langinfo|locale|sched)\.h>|<sys/(xattr|file|vfs|statfs|ioctl)\.h>'
while IFS= read -r hit; do complain "POSIX header outside the platform: $hit"; done < <(
  grep -nE "^#include ($posix)" $(find archive commands console engine main \( -name '*.cpp' -o -name '*.h' \)))
while IFS= read -r hit; do complain "system calls declared outside the seam (platform/host/): $hit"; done < <(
  grep -rnE --include='*.cpp' --include='*.h' "^#include ($calls)" platform | grep -v '^platform/host/')
while IFS= read -r hit; do complain "host call outside the seam: $hit"; done < <(
  grep -nE '(^|[^A-Za-z0-9_>])::[a-z_][a-z0-9_]*\(' $(find . \( -name '*.cpp' -o -name '*.h' \)) |
    grep -v '^\./platform/host/posix_host\.cpp:')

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
  for sub in "$dir"/*/; do
    [ -d "$sub" ] || continue
    name=$(basename "$sub")
    grep -qF "\`$name/\`" "$dir/README.md" || complain "${sub#./} is not in ${dir#./}/README.md"
  done
done < <(find . -mindepth 1 -type d)

[ "$bad" -eq 0 ] && echo "check_layers: every layer and room includes only what it may; only the seam calls the host; every folder's README names its files and folders"
exit "$bad"
