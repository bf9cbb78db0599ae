#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ssd-health on an NVMe controller, end to end through the generic plug-in,
# libscsi's default engine, the NVMe engine module and the real libnvme;
# the controller is a preloaded stand-in at the admin ioctl (/dev/null's
# numbers read as nvme0 in /sys/dev).
#   scsi_nvme_shim_test.sh SSD_HEALTH PLUGIN_SHIM T10 NVME_SHIM
set -uo pipefail
tool=$1 plugin_shim=$2 t10=$3 nvme_shim=$4
fail=0
bad() { echo "FAIL: $*"; fail=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/plugins"
ln -s "$t10" "$work/plugins/t10.so"

numbers() { local n; n=$(stat -c '%t:%T' "$1"); echo $((16#${n%:*})):$((16#${n#*:})); }
node=char/$(numbers /dev/null)

health() { # ENV... -- ARGS...
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  env NVME_SHIM_NODE="$node" "${envs[@]}" SSD_PLUGIN_TRY_DIR="$work/plugins" \
    LD_PRELOAD="$nvme_shim:$plugin_shim" LD_AUDIT="$plugin_shim" ASAN_OPTIONS=verify_asan_link_order=0:${ASAN_OPTIONS:-} \
    "$tool" "$@"
}

expect() { # NAME EXPECTED ACTUAL
  [ "$2" = "$3" ] || { bad "$1"; printf 'expected:\n%s\ngot:\n%s\n' "$2" "$3"; }
}

out=$(health NVME_SHIM_PERCENT=12 -- /dev/null)
expect "12 % used" "DEVICE     VENDOR  PRODUCT         ENDURANCE USED  USE CASE
/dev/null  NVMe    QEMU NVMe Ctrl  12%             not reported" "$out"

out=$(health NVME_SHIM_PERCENT=255 -- --json /dev/null)
grep -q '"endurance_used_percent": 100' <<<"$out" || bad "255 is not clamped to 100: $out"

# ssd-health writes the traces to standard error.
out=$(health NVME_SHIM_FAIL=eio -- --debug /dev/null 2>&1)
grep -q 'error issuing libscsi command (code 4003)' <<<"$out" || bad "a failed ioctl: $out"
grep -q 'Get Log Page (SMART / Health Information) failed: Input/output error' <<<"$out" ||
  bad "a failed ioctl is not described: $out"

out=$(health NVME_SHIM_FAIL=0x4002 -- --debug /dev/null 2>&1)
grep -q 'error issuing libscsi command (code 4003)' <<<"$out" || bad "an NVMe status: $out"
grep -q 'sense key 0x5 (Illegal Request), additional sense 0x24/0x00 (Invalid field in cdb): NVMe status 0x4002 (Invalid Field in Command)' <<<"$out" ||
  bad "an NVMe status is not described: $out"

# The namespace nodes: a generic character node, and a block device (a loop
# device here, when one can be opened).
out=$(health NVME_SHIM_PERCENT=7 NVME_SHIM_NAME=ng0n1 -- --json /dev/null)
grep -q '"endurance_used_percent": 7' <<<"$out" || bad "ng0n1: $out"
out=$(health NVME_SHIM_PERCENT=7 NVME_SHIM_NAME=nvme0n1 -- --json /dev/null)
grep -q 'a character device that is not SCSI' <<<"$out" ||
  bad "a character node named like a block device is taken: $out"
if [ -r /dev/loop0 ]; then
  out=$(health NVME_SHIM_NODE=block/$(numbers /dev/loop0) NVME_SHIM_NAME=nvme0n1 \
        NVME_SHIM_PERCENT=8 -- --json /dev/loop0)
  grep -q '"endurance_used_percent": 8' <<<"$out" || bad "nvme0n1: $out"
else
  echo "no readable /dev/loop0: the block-device case is not run"
fi

[ $fail -eq 0 ] && echo "ssd-health answered the stand-in NVMe controller as expected"
exit $fail
