#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs examples/caller's ssd_endurance against emulated drives: the generic
# plug-in answers the endurance only, the example vendor plug-in both.
set -euo pipefail
caller=$1 shim=$2 t10=$3 example=$4 drives=$5

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ln -s "$t10" "$dir/t10.so"
ln -s "$example" "$dir/$(basename "$example")"

status=0
check() { # vendor, product, drive file, expected exit code, expected output
  local out rc=0
  out=$(SSD_PLUGIN_TRY_DIR=$dir LD_PRELOAD=$shim LD_AUDIT=$shim "$caller" "$1" "$2" "$drives/$3") || rc=$?
  if [ "$out" != "$5" ] || [ "$rc" -ne "$4" ]; then
    printf '%s: exit %d, printed:\n%s\nexpected exit %d and:\n%s\n' "$3" "$rc" "$out" "$4" "$5"
    status=1
  fi
}

check "NONAME  " "STD SSD 960G    " ssd-used-3.txt 1 "endurance: 3% used
use case: could not find plugin method to service SSD request (1005)"
check "NONAME  " "STD SSD 480G    " ssd-reports-255.txt 1 "endurance: 100% used
use case: could not find plugin method to service SSD request (1005)"
check "EXAMPLE " "DEMO SSD 1000   " example-vendor.txt 0 "endurance: 42% used
use case: write-intensive"
check "NONAME  " "STD HDD 4TB     " hdd.txt 1 "open: device is not supported (1001)"

# Wrong usage is refused before anything is opened.
rc=0
"$caller" only-one >/dev/null 2>&1 || rc=$?
if [ "$rc" -ne 2 ]; then
  echo "usage error: exit $rc, expected 2"; status=1
fi
exit $status
