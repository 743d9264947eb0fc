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
check libquenzel1 "libopenblas0"
check libquenzel-dev "libquenzel1 (="
check quenzel "libquenzel1 (="
development=$(dpkg-deb -c "$work"/libquenzel-dev_*.deb)
command=$(dpkg-deb -c "$work"/quenzel_*.deb)
grep -q 'include/quenzel/Quenzel.h' <<<"$development"
grep -q 'cmake/Quenzel/QuenzelConfig.cmake' <<<"$development"
grep -q 'bin/quenzel' <<<"$command"
echo "Debian packages built and checked"
