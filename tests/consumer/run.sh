#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, then builds and runs a
# small program against the installation twice: through find_package and
# through pkg-config. Given a Python interpreter, also imports the installed
# Python module from outside the build tree.
set -euo pipefail
build_dir=$1
python=${2:-}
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

if [ -n "$python" ]; then
  module=$(find "$work/prefix" -name '_quenzel*.so' | head -n 1)
  [ -n "$module" ] || { echo "no Python module installed"; exit 1; }
  # The module finds the installed library through its relative RPATH.
  if ldd "$module" | grep -q 'libquenzel.so.1 => not found'; then
    echo "installed module does not find libquenzel"; exit 1
  fi
  (cd "$work" && PYTHONPATH=$(dirname "$(dirname "$module")") "$python" -c "
import quenzel
assert quenzel.__file__.startswith('$work/prefix/'), quenzel.__file__
result = quenzel.delta_e_plus([[95.05], [100.0], [108.9]], [[100.0], [100.0], [100.0]], [40.0])
assert result.shape == (1,) and abs(result[0] - 10.6219) < 1e-4, result
assert quenzel.example_data.cie1931_cmfs().num_populated_spectra == 3
print('installed Python module', quenzel.__version__, 'imported from', quenzel.__file__)
")
fi
