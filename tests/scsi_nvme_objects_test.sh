#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The NVMe engine is a module of its own: a SCSI-only run loads no NVMe
# object, the module needs no C++ runtime, and libscsi finds it beside
# itself or says why it cannot use it.
#   scsi_nvme_objects_test.sh SSD_HEALTH SHIM T10 DRIVES LIBSCSI MODULE CHILD LIBSCSI_TEST
set -uo pipefail
tool=$1 shim=$2 t10=$3 drives=$4 libscsi=$5 module=$6 child=$7 libscsi_test=$8
fail=0
bad() { echo "FAIL: $*"; fail=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/plugins"
ln -s "$t10" "$work/plugins/t10.so"

# The shared objects a run loads, by file name, as the dynamic loader lists them.
objects() { grep -o 'file=[^ ]*' "$1" | sed 's/^file=//; s#.*/##' | sort -u; }

# 1. SCSI-only and emulated runs: no NVMe object, and the answer is right.
for drive in ssd-used-3.txt:3% nvme-ssd-used-12.txt:12%; do
  file=${drive%%:*} want=${drive##*:}
  out=$(cd "$drives" && SSD_PLUGIN_TRY_DIR=$work/plugins LD_PRELOAD=$shim LD_AUDIT=$shim \
        ASAN_OPTIONS=verify_asan_link_order=0:${ASAN_OPTIONS:-} LD_DEBUG=files \
        LD_DEBUG_OUTPUT=$work/ld "$tool" "$file" 2>/dev/null)
  grep -q " $want " <<<"$out" || bad "$file: expected $want in: $out"
  cat "$work"/ld.* >"$work/ld-$file" 2>/dev/null
  rm -f "$work"/ld.*
  objects "$work/ld-$file" | grep -q '^libscsi.so' || bad "$file: the loader trace lists no libscsi"
  if objects "$work/ld-$file" | grep -E '^(libscsi-nvme|libnvme|libcrypto|libjson)'; then
    bad "$file: loaded an NVMe object"
  fi
done

# 2. The same probe sees the module when an NVMe target is asked for.
LD_DEBUG=files LD_DEBUG_OUTPUT=$work/ld ASAN_OPTIONS=verify_asan_link_order=0:${ASAN_OPTIONS:-} \
  "$libscsi_test" --gtest_filter=LibscsiOpen.TargetsThatAreNoPassThroughDeviceAreRefused \
  >/dev/null 2>&1 || bad "the libscsi test failed"
cat "$work"/ld.* >"$work/ld-nvme" 2>/dev/null
rm -f "$work"/ld.*
objects "$work/ld-nvme" | grep -q '^libscsi-nvme.so' || bad "the NVMe engine was not seen loading"
objects "$work/ld-nvme" | grep -q '^libnvme.so' || bad "libnvme was not seen loading"

# 3. Dependencies: libscsi does not link libnvme; the module needs no C++ runtime.
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
needed "$libscsi" | grep -q nvme && bad "libscsi.so.1 links libnvme"
needed "$module" | grep -q '^libnvme.so' || bad "the module does not link libnvme"
if needed "$module" | grep -E '^(libstdc\+\+|libgcc_s|libm)\.so'; then
  bad "the module needs a C++ runtime library"
fi

# 4. libscsi looks for the module beside itself and says why it cannot use it.
check_load() { # DIR EXPECTED-MESSAGE
  out=$(ASAN_OPTIONS=verify_asan_link_order=0:${ASAN_OPTIONS:-} "$child" "$1/libscsi.so.1" /dev/null)
  [ "$out" = "$2" ] || bad "module in $1: expected \"$2\", got \"$out\""
}
for d in absent garbage nosymbol present; do
  mkdir "$work/$d"
  cp "$libscsi" "$work/$d/libscsi.so.1"
done
head -c 4096 /dev/zero >"$work/garbage/libscsi-nvme.so"
cp "$libscsi" "$work/nosymbol/libscsi-nvme.so"
cp "$module" "$work/present/libscsi-nvme.so"
prefix="/dev/null: NVMe targets need the NVMe engine"
check_load "$work/absent" "$prefix, which cannot be loaded: $work/absent/libscsi-nvme.so: cannot open shared object file: No such file or directory"
check_load "$work/garbage" "$prefix, which cannot be loaded: $work/garbage/libscsi-nvme.so: invalid ELF header"
check_load "$work/nosymbol" "$prefix, but $work/nosymbol/libscsi-nvme.so has no libscsi_nvme_module"
check_load "$work/present" "/dev/null: not an NVMe controller or namespace"

[ $fail -eq 0 ] && echo "all NVMe object checks passed"
exit $fail
