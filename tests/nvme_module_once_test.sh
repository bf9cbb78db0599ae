#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One ssd-health run over three NVMe controllers (preloaded stand-ins at the
# admin ioctl, through the real module and libnvme) loads and initialises
# the NVMe engine module once, as the dynamic loader's trace shows.
#   nvme_module_once_test.sh SSD_HEALTH PLUGIN_SHIM T10 NVME_SHIM
set -uo pipefail
tool=$1 plugin_shim=$2 t10=$3 nvme_shim=$4
fail=0
bad() { echo "FAIL: $*"; fail=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/plugins"
ln -s "$t10" "$work/plugins/t10.so"

numbers() { local n; n=$(stat -c '%t:%T' "$1"); echo $((16#${n%:*})):$((16#${n#*:})); }
nodes=char/$(numbers /dev/null),char/$(numbers /dev/zero),char/$(numbers /dev/full)

out=$(NVME_SHIM_NODE=$nodes NVME_SHIM_PERCENT=12 SSD_PLUGIN_TRY_DIR=$work/plugins \
      LD_PRELOAD="$nvme_shim:$plugin_shim" LD_AUDIT="$plugin_shim" ASAN_OPTIONS=verify_asan_link_order=0:${ASAN_OPTIONS:-} \
      LD_DEBUG=files LD_DEBUG_OUTPUT=$work/ld "$tool" /dev/null /dev/zero /dev/full)
[ "$(grep -c ' 12% ' <<<"$out")" = 3 ] || bad "three controllers at 12 % expected: $out"
cat "$work"/ld.* >"$work/trace" 2>/dev/null
inits=$(grep -c 'calling init: .*/libscsi-nvme\.so$' "$work/trace")
loads=$(grep -c 'file=.*/libscsi-nvme\.so \[0\];  generating link map' "$work/trace")
[ "$inits" = 1 ] || bad "the module was initialised $inits times"
[ "$loads" = 1 ] || bad "the module was loaded $loads times"

[ $fail -eq 0 ] && echo "the NVMe module was loaded and initialised once for three controllers"
exit $fail
