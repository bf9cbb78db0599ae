#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# debian/libssd1.symbols names exactly the exports of the two version
# scripts, each under its library, all since the first version.
# Usage: check_symbols.sh SOURCE_DIR
set -euo pipefail
src=$1
symbols=$src/debian/libssd1.symbols
status=0
# exported MAP: the global names of a version script, sorted.
exported() { sed -n '/global:/,/local:/{s/^[[:space:]]*\([A-Za-z_][A-Za-z0-9_]*\);.*/\1/p}' "$1" | sort; }
# listed SONAME: the names the symbols file gives under SONAME, sorted.
listed() { awk -v lib="$1" '/^[^ *]/ { in_lib = ($1 == lib) } in_lib && /^ / { print $1 }' "$symbols" |
           sed 's/@Base$//' | sort; }
for pair in libssd.so.1:src/libssd.map libscsi.so.1:scsi/src/libscsi.map; do
  lib=${pair%%:*} map=$src/${pair#*:}
  diff=$(diff <(exported "$map") <(listed "$lib")) ||
    { echo "check_symbols: $lib: the version script (<) and the symbols file (>) differ:"; echo "$diff"; status=1; }
done
versions=$(awk '/^ / { print $2 }' "$symbols" | sort -u)
[ "$versions" = 1.0.0 ] || { echo "check_symbols: versions other than 1.0.0: $versions"; status=1; }
[ $status -eq 0 ] && echo "symbols: libssd.so.1 and libscsi.so.1 as their version scripts export"
exit $status
