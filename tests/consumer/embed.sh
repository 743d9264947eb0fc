#!/usr/bin/env bash
# Embeds the source tree with add_subdirectory, in the README's words, in a
# throwaway CMake project; builds and runs the consumer program against it,
# and checks that the embedded project adds no tests, tools or install rules.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

lines=$(awk '/^### Installing and linking/ {inside = 1; next} inside && /^#/ {exit} inside' \
  "$source_dir/README.md" | awk '/^```cmake$/ {block = 1; next} /^```$/ {block = 0} block' |
  grep -F 'add_subdirectory(' -A1)
[ -n "$lines" ] || { echo "README.md shows no add_subdirectory"; exit 1; }

mkdir "$work/app"
ln -s "$source_dir" "$work/app/quenzel"
cp "$here/consumer.cpp" "$work/app/app.cpp"
cat >"$work/app/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(Embedding LANGUAGES C CXX)
add_executable(app app.cpp)
$lines
CMAKE
cmake -S "$work/app" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/log" 2>&1 ||
  { cat "$work/log"; exit 1; }
targets=$(cmake --build "$work/build" --target help)
for target in quenzel-cli quenzel-python test_matrix install; do
  if grep -q -E "^$target:" <<<"$targets"; then
    echo "the embedded project adds the target $target"
    exit 1
  fi
done
CMAKE_BUILD_PARALLEL_LEVEL=2 cmake --build "$work/build" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
"$work/build/app"
echo "embedded with add_subdirectory, built and ran"
