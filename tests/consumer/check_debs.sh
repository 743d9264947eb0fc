#!/usr/bin/env bash
# Builds the Debian packages of the build tree and checks their names and
# dependencies.
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build_dir" && cpack -G DEB -B "$work" >/dev/null)
check() {
  local package=$1 depends=$2
  local deb
  deb=$(ls "$work"/"${package}"_*.deb)
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ]
  dpkg-deb -f "$deb" Depends | grep -q -- "$depends" ||
    { echo "$package does not depend on $depends"; exit 1; }
}
# OpenBLAS (the serial one) is linked in; only its Fortran runtime is not.
check libquenzel1 "libgfortran5"
if dpkg-deb -f "$work"/libquenzel1_*.deb Depends | grep -q libopenblas; then
  echo "libquenzel1 depends on a shared OpenBLAS"
  exit 1
fi
check libquenzel-dev "libquenzel1 (="
check quenzel "libquenzel1 (="
development=$(dpkg-deb -c "$work"/libquenzel-dev_*.deb)
command=$(dpkg-deb -c "$work"/quenzel_*.deb)
grep -q 'include/quenzel/Quenzel.h' <<<"$development"
grep -q 'cmake/Quenzel/QuenzelConfig.cmake' <<<"$development"
grep -q 'bin/quenzel' <<<"$command"
echo "Debian packages built and checked"
