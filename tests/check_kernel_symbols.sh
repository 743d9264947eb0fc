#!/usr/bin/env bash
# The objects of the kernels' AVX2 and AVX-512 variants define no name with
# external linkage outside their variant's namespace. An inline function or
# template instantiated there (a standard-library one in a build without
# optimisation, say) would otherwise be a weak definition that the linker may
# pick for every caller, baseline code included, which then fails on a
# processor without that instruction set.
#
#   check_kernel_symbols.sh VARIANT OBJECTS [VARIANT OBJECTS]...
#
# OBJECTS is a list of object files separated by semicolons, as CMake's
# $<TARGET_OBJECTS:...> gives it.
set -euo pipefail
status=0
while [ $# -ge 2 ]; do
  variant=$1
  IFS=';' read -r -a objects <<<"$2"
  shift 2
  for object in "${objects[@]}"; do
    # AddressSanitizer adds an ODR indicator, __odr_asan.<name>, for each
    # global: it stands for that global.
    names=$(nm --defined-only --extern-only "${object}" | cut -c20- | sed 's/^__odr_asan\.//' |
      c++filt)
    if ! grep -q -F "quenzel::detail::${variant}::" <<<"${names}"; then
      echo "${object} (the ${variant} variant) defines nothing in quenzel::detail::${variant}"
      status=1
    fi
    strays=$(grep -v -F "quenzel::detail::${variant}::" <<<"${names}" || true)
    if [ -n "${strays}" ]; then
      echo "${object} (the ${variant} variant) defines names outside quenzel::detail::${variant}:"
      while IFS= read -r name; do
        echo "  ${name}"
      done <<<"${strays}"
      status=1
    fi
  done
done
if [ $# -ne 0 ]; then
  echo "usage: $0 VARIANT OBJECTS [VARIANT OBJECTS]..."
  exit 2
fi
exit "${status}"
