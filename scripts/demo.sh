#!/usr/bin/env bash
# Builds vyko (Release, into build/demo/src/vyko) and runs it on a small example in
# build/demo/example: adds two text files to an archive, lists it both ways, and restores it
# into a subdirectory. Installs cmake, ninja-build, g++ and nlohmann-json3-dev from Debian
# when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v cmake >/dev/null && command -v ninja >/dev/null && command -v g++ >/dev/null &&
  [ -f /usr/include/nlohmann/json.hpp ] || {
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq &&
    $sudo apt-get install -y -qq cmake ninja-build g++ nlohmann-json3-dev; }
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYKO_TESTS=OFF >/dev/null
cmake --build build/demo --target vyko
vyko=$PWD/build/demo/src/vyko
example=$PWD/build/demo/example
rm -rf "$example"
mkdir -p "$example"
cd "$example"
for i in $(seq 1 200); do echo "line $i: the quick brown fox jumps over the lazy dog"; done >fox.txt
printf 'hello, world\n' >hello.txt
set -x
"$vyko" c '*.txt' demo
"$vyko" l demo
"$vyko" f demo
mkdir out
"$vyko" r demo out
cmp fox.txt out/FOX.TXT
cmp hello.txt out/HELLO.TXT
{ set +x; } 2>/dev/null
echo
echo "vyko works: the binary is $vyko, the example archive $example/DEMO.VY"
