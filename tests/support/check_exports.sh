#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shared object exports exactly the version script's names, and the
# version script lists exactly the functions the public headers export.
# Usage: check_exports.sh LIB MAP INCDIR [--macros=A|B]
# --macros names the headers' export macros without "_EXPORT" (default SSD|LSI).
set -euo pipefail
lib=$1 map=$2 incdir=$3
shift 3
macros='SSD|LSI'
for arg; do
  case $arg in
    --macros=*) macros=${arg#--macros=} ;;
    *) echo "check_exports.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

exported=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort -u)
listed=$(sed -n 's/^[[:space:]]*\([a-z_][a-z0-9_]*\);$/\1/p' "$map" | sort -u)
declared=$(grep -hv "^#" "$incdir"/*.h | tr '\n' ' ' |
  grep -oE "\\b($macros)_EXPORT[^;(]*\\(" | sed -E 's/.*[ *]([a-z_][a-z0-9_]*)[[:space:]]*\($/\1/' |
  sort -u)

status=0
report() { # title, names
  if [ -n "$2" ]; then echo "$1:"; echo "$2" | sed 's/^/  /'; status=1; fi
}
report "exported but not in the version script" "$(comm -23 <(echo "$exported") <(echo "$listed"))"
report "in the version script but not exported" "$(comm -13 <(echo "$exported") <(echo "$listed"))"
report "in the version script but not declared" "$(comm -23 <(echo "$listed") <(echo "$declared"))"
report "declared but not in the version script" "$(comm -13 <(echo "$listed") <(echo "$declared"))"
[ $status -eq 0 ] && echo "exports: $(echo "$exported" | wc -l) names, as listed and declared"
exit $status
