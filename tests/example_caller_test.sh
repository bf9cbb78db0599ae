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
check() { # expected exit code, expected output, arguments (the drive file last)...
  local want=$1 expected=$2 out rc=0
  shift 2
  local args=("$@")
  args[-1]=$drives/${args[-1]}
  out=$(SSD_PLUGIN_TRY_DIR=$dir LD_PRELOAD=$shim LD_AUDIT=$shim "$caller" "${args[@]}") || rc=$?
  if [ "$out" != "$expected" ] || [ "$rc" -ne "$want" ]; then
    printf '%s: exit %d, printed:\n%s\nexpected exit %d and:\n%s\n' "$*" "$rc" "$out" "$want" \
      "$expected"
    status=1
  fi
}

# A standard drive rates no use case (1005) and a hard disk is served by no
# plug-in (1001): answers, not failures, as for ssd-health.
check 0 "endurance: 3% used
use case: could not find plugin method to service SSD request (1005)" \
  "NONAME  " "STD SSD 960G    " ssd-used-3.txt
check 0 "endurance: 100% used
use case: could not find plugin method to service SSD request (1005)" \
  "NONAME  " "STD SSD 480G    " ssd-reports-255.txt
check 0 "endurance: 42% used
use case: write-intensive" "EXAMPLE " "DEMO SSD 1000   " example-vendor.txt
check 0 "open: device is not supported (1001)" "NONAME  " "STD HDD 4TB     " hdd.txt
check 1 "endurance: data returned from device differed from expectations (4004)
use case: could not find plugin method to service SSD request (1005)" \
  "NONAME  " "BROKEN SSD      " ssd-malformed.txt
# With the device alone, vendor and product come from its INQUIRY.
check 0 "endurance: 42% used
use case: write-intensive" example-vendor.txt
check 0 "open: device is not supported (1001)" hdd.txt
check 1 "inquiry: cannot open $drives/missing.txt: No such file or directory" missing.txt

# Wrong usage is refused before anything is opened.
rc=0
"$caller" vendor-only device >/dev/null 2>&1 || rc=$?
if [ "$rc" -ne 2 ]; then
  echo "usage error: exit $rc, expected 2"; status=1
fi
exit $status
