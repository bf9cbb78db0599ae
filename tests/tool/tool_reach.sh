#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every function the tool's sources define is reached from its main: code
# only tests call belongs in tests/support, code nothing calls is deleted.
# The sources are built with one section per function and no inlining; a
# function of the tool's own (not an inline or template copy) whose section
# the linker drops, starting from main, is reached by no path.
# Usage: tool_reach.sh C++-COMPILER OBJECT... -- LIBRARY...
set -uo pipefail
cxx=$1
shift
objects=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  objects+=("$1")
  shift
done
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

nm --defined-only "${objects[@]}" | awk '$2 == "T" { print $3 }' | sort -u >"$tmp/defined"
grep -qx main "$tmp/defined" || { echo "tool_reach: no main among the objects"; exit 1; }
if ! "$cxx" -o "$tmp/tool" -Wl,--gc-sections -Wl,--print-gc-sections "${objects[@]}" "$@" \
     2>"$tmp/link"; then
  cat "$tmp/link"
  exit 1
fi
sed -n "s/.*removing unused section '\.text\.\([^']*\)' in file.*/\1/p" "$tmp/link" |
  sort -u >"$tmp/dropped"
unreached=$(comm -12 "$tmp/defined" "$tmp/dropped" | c++filt)
if [ -n "$unreached" ]; then
  echo "defined in the tool's sources but reached from no path of its main:"
  echo "$unreached"
  exit 1
fi
echo "$(wc -l <"$tmp/defined") functions, all reached from main"
