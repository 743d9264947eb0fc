#!/usr/bin/env bash
# Runs the README's installation section as a user would, command for
# command: in a copy of the source tree whose build/release is the build
# tree under test, with a temporary directory in place of /opt/quenzel, and
# without LD_LIBRARY_PATH or other loader settings. The section's first
# command, the build itself, is the one the caller has run. Then checks what
# the commands installed: the man pages render, the completion offers what
# the command's help lists, and the installed Python module imports.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
python=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

tar -C "$source_dir" --exclude=./build --exclude=./.git --exclude='./build-*' -cf - . |
  (mkdir "$work/src" && tar -C "$work/src" -xf -)
mkdir "$work/src/build"
ln -s "$build_dir" "$work/src/build/release"

# The section's sh blocks, in order.
section=$(awk '/^### Installing and linking/ {inside = 1; next} inside && /^#/ {exit} inside' \
  "$source_dir/README.md")
commands=$(awk '/^```sh$/ {block = 1; next} /^```$/ {block = 0} block' <<<"$section")
[ -n "$commands" ] || { echo "README.md has no installation commands"; exit 1; }
build_line='cmake --preset release && cmake --build --preset release'
[ "$(head -n 1 <<<"$commands")" = "$build_line" ] ||
  { echo "the README's installation does not start with the build"; exit 1; }
commands=$(tail -n +2 <<<"$commands")
commands=${commands//\/opt\/quenzel/$prefix}

# The CMake lines the README shows are the consumer project's own.
awk '/^```cmake$/ {block = 1; next} /^```$/ {block = 0} block' <<<"$section" | grep -F find_package -A1 |
  while IFS= read -r line; do
    grep -q -x -F "$line" "$here/CMakeLists.txt" ||
      { echo "tests/consumer/CMakeLists.txt lacks the README's line: $line"; exit 1; }
  done

# The commands run with the Python of the build first on PATH (python3 of
# the README), and with nothing that tells the loader where libraries are.
path=$PATH
[ -z "$python" ] || path=$(dirname "$python"):$PATH
(cd "$work/src" && env -u LD_LIBRARY_PATH -u PKG_CONFIG_PATH -u PYTHONPATH PATH="$path" \
  CMAKE_BUILD_PARALLEL_LEVEL=2 bash -euo pipefail -c "$commands") >"$work/log" 2>&1 ||
  { cat "$work/log"; echo "the README's installation commands failed"; exit 1; }
grep -q '^Quenzel 1\.' "$work/log" || { cat "$work/log"; echo "the installed command printed no version"; exit 1; }
grep -q 'sample 0: delta E plus' "$work/log" || { cat "$work/log"; echo "the pkg-config program did not run"; exit 1; }

"$here/check_man_and_completion.sh" "$prefix"

# Staged with DESTDIR, the installation works where it lands.
env -u LD_LIBRARY_PATH DESTDIR="$work/stage" cmake --install "$build_dir" --prefix /opt/quenzel >/dev/null
env -u LD_LIBRARY_PATH "$work/stage/opt/quenzel/bin/quenzel" version | grep -q '^Quenzel 1\.' ||
  { echo "the command staged with DESTDIR does not run"; exit 1; }

if [ -n "$python" ]; then
  module=$(find "$prefix" -name '_quenzel*.so' | head -n 1)
  [ -n "$module" ] || { echo "no Python module installed"; exit 1; }
  (cd "$work" && env -u LD_LIBRARY_PATH PYTHONPATH="$(dirname "$(dirname "$module")")" "$python" -c "
import quenzel
assert quenzel.__file__.startswith('$prefix/'), quenzel.__file__
result = quenzel.delta_e_plus([[95.05], [100.0], [108.9]], [[100.0], [100.0], [100.0]], [40.0])
assert abs(result[0] - 10.6219) < 1e-4, result
# One version: the package's metadata, the module's and the library's.
import importlib.metadata
assert importlib.metadata.version('quenzel') == quenzel.__version__, quenzel.__version__
short, build = quenzel.version_info().split('-')
assert quenzel.__version__ == (short if build == '0' else f'{short}.post{build}')
print('installed Python module', quenzel.__version__, 'imported from', quenzel.__file__)
")
  # pip's installation in the virtual environment works from anywhere.
  (cd / && "$work/src/build/venv/bin/python" -c "
import quenzel
assert quenzel.__file__.startswith('$work/src/build/venv/'), quenzel.__file__
assert quenzel.example_data.cie1931_cmfs().num_populated_spectra == 3
import importlib.metadata
assert importlib.metadata.version('quenzel') == quenzel.__version__, quenzel.__version__
print('pip-installed Python module', quenzel.__version__, 'imported from', quenzel.__file__)
")
fi
echo "the README's installation works as written"
