#!/usr/bin/env bash
# Builds the Debian packages of the build tree and checks them against what
# Debian expects: lintian without errors or warnings, each package's section,
# dependencies, copyright file and changelogs, the multiarch library
# directory, python3/dist-packages, no run paths, and the library's shlibs
# and symbols files.
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build_dir" && cpack -G DEB -B "$work" >/dev/null)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

fail() {
  echo "$*"
  exit 1
}
deb_of() {
  ls "$work"/"$1"_*.deb
}
check() {
  local package=$1 section=$2 depends=$3
  local deb
  deb=$(deb_of "$package")
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb is not $package"
  [ "$(dpkg-deb -f "$deb" Section)" = "$section" ] || fail "$package is not in section $section"
  dpkg-deb -f "$deb" Depends | grep -q -F -- "$depends" || fail "$package does not depend on $depends"
  local contents
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for doc in copyright changelog.Debian.gz changelog.gz; do
    grep -q -x "./usr/share/doc/$package/$doc" <<<"$contents" || fail "$package has no $doc"
  done
  mkdir -p "$work/$package"
  dpkg-deb -x "$deb" "$work/$package"
  grep -q '^License: MIT$' "$work/$package/usr/share/doc/$package/copyright" ||
    fail "$package's copyright file names no licence"
  grep -q '^License: CC-BY-SA-4.0$' "$work/$package/usr/share/doc/$package/copyright" ||
    fail "$package's copyright file names no terms of the CIE data"
  # Nothing under /usr is found through a run path.
  while IFS= read -r -d '' file; do
    if readelf -d "$file" 2>/dev/null | grep -q -E 'RPATH|RUNPATH'; then
      fail "$package: $file has a run path"
    fi
  done < <(find "$work/$package" -type f -print0)
  printf '%s\n' "$contents" >"$work/$package.contents"
}

# OpenBLAS (the serial one) is linked in, so no OpenBLAS package is needed.
check libquenzel1 libs "libc6"
if dpkg-deb -f "$work"/libquenzel1_*.deb Depends | grep -q libopenblas; then
  fail "libquenzel1 depends on a shared OpenBLAS"
fi
check libquenzel-dev libdevel "libquenzel1 (="
check quenzel science "libquenzel1 (>= 1.0)"
packages=(libquenzel1 libquenzel-dev quenzel)
if ls "$work"/python3-quenzel_*.deb >/dev/null 2>&1; then
  check python3-quenzel python "libquenzel1 (>= 1.0)"
  grep -q "^./usr/lib/python3/dist-packages/quenzel/_quenzel" "$work/python3-quenzel.contents" ||
    fail "python3-quenzel has no module in /usr/lib/python3/dist-packages"
  # Its metadata, for importlib.metadata and pip, with the package's version.
  version=$(dpkg-deb -f "$(deb_of python3-quenzel)" Version)
  short=${version%-*} build=${version##*-}
  [ "$build" = 0 ] && python_version=$short || python_version="$short.post$build"
  metadata=./usr/lib/python3/dist-packages/quenzel-$python_version.dist-info/METADATA
  grep -q "^$metadata\$" "$work/python3-quenzel.contents" ||
    fail "python3-quenzel has no $metadata"
  (cd "$work" && dpkg-deb --fsys-tarfile "$(deb_of python3-quenzel)" | tar -xO "$metadata") |
    grep -q "^Version: $python_version\$" || fail "$metadata does not say Version: $python_version"
  packages+=(python3-quenzel)
fi

grep -q -x "./usr/lib/$multiarch/libquenzel.so.1.0" "$work/libquenzel1.contents" ||
  fail "libquenzel1 has no library in /usr/lib/$multiarch"
grep -q -x "./usr/include/quenzel/Quenzel.h" "$work/libquenzel-dev.contents"
grep -q -x "./usr/lib/$multiarch/cmake/Quenzel/QuenzelConfig.cmake" "$work/libquenzel-dev.contents"
grep -q -x "./usr/bin/quenzel" "$work/quenzel.contents"
grep -q -x "./usr/share/man/man1/quenzel.1.gz" "$work/quenzel.contents"
grep -q -x "./usr/share/bash-completion/completions/quenzel" "$work/quenzel.contents"
if grep -h -E '^\./usr/share/.*README' "$work"/*.contents; then
  fail "a package installs a README"
fi

# pkg-config reads the packaged file with /usr as the system prefix.
[ "$(PKG_CONFIG_LIBDIR="$work/libquenzel-dev/usr/lib/$multiarch/pkgconfig" \
  pkg-config --variable=prefix quenzel)" = /usr ] || fail "quenzel.pc's prefix is not /usr"

# Programs built against the library depend on it through its shlibs and
# symbols files.
control=$(dpkg-deb --ctrl-tarfile "$(deb_of libquenzel1)" | tar -t)
for file in shlibs symbols triggers; do
  grep -q -x "./$file" <<<"$control" || fail "libquenzel1 has no $file file"
done
dpkg-deb --ctrl-tarfile "$(deb_of libquenzel1)" | tar -x -O ./shlibs | grep -q -x "libquenzel 1 libquenzel1 (>= 1.0)" ||
  fail "libquenzel1's shlibs file does not name libquenzel1 (>= 1.0)"
dpkg-deb --ctrl-tarfile "$(deb_of libquenzel1)" | tar -x -O ./symbols | grep -q ' QZL_deltaEPlus@Base 1.0$' ||
  fail "libquenzel1's symbols file lacks QZL_deltaEPlus"

# A dependant's Depends, as dpkg-shlibdeps finds it through the symbols file
# alone, in the layout of a Debian source tree that builds libquenzel1.
shlibdeps=$work/shlibdeps
mkdir -p "$shlibdeps/debian/libquenzel1"
touch "$shlibdeps/debian/control"
dpkg-deb -R "$(deb_of libquenzel1)" "$shlibdeps/debian/libquenzel1"
rm "$shlibdeps/debian/libquenzel1/DEBIAN/shlibs"
depends=$(cd "$shlibdeps" && dpkg-shlibdeps -O "$work/quenzel/usr/bin/quenzel" 2>/dev/null)
grep -q -F 'libquenzel1 (>= 1.0)' <<<"$depends" ||
  fail "a program linking libquenzel.so.1 gets no dependency on libquenzel1 (>= 1.0): $depends"

# lintian: no errors and no warnings (information tags are allowed).
report=$(lintian --fail-on none "$work"/*.deb 2>&1 | grep -v 'running with root privileges' || true)
if grep -E '^[EW]: ' <<<"$report"; then
  fail "lintian reports errors or warnings"
fi
echo "Debian packages ${packages[*]} built and checked"
