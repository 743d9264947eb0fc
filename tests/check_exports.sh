#!/usr/bin/env bash
# The library's binary interface is exactly the committed list: every name
# it exports (demangled), less the standard library's vague-linkage type
# data and inline statics that any C++ library carries.
set -euo pipefail
library=$1
expected=$2
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | c++filt |
  grep -v -E '^((typeinfo for|typeinfo name for|vtable for) )?std::' | LC_ALL=C sort -u)
if ! diff -u "$expected" <(printf '%s\n' "$actual"); then
  echo "The exported names differ from $expected (lines with + are new exports)."
  exit 1
fi
