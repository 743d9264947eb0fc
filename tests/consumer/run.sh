#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, then builds and runs a
# small program against the installation twice: through find_package and
# through pkg-config.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

cmake -S "$source_dir" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib:$work/prefix/lib/x86_64-linux-gnu" "$work/cmake-build/consumer"

pc_dir=$(dirname "$(find "$work/prefix" -name quenzel.pc | head -n 1)")
export PKG_CONFIG_PATH="$pc_dir"
c++ -std=c++20 "$source_dir/consumer.cpp" -o "$work/pkg-consumer" $(pkg-config --cflags --libs quenzel)
LD_LIBRARY_PATH="$(pkg-config --variable=libdir quenzel)" "$work/pkg-consumer"
echo "consumer built and ran through find_package and pkg-config"
