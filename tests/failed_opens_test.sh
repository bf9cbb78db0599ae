#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a staging directory (prefix /usr), lays it over
# /usr in a private mount namespace with a loader cache that knows it, as a
# packaged install would be, and traces the failed opens of ssd-health runs
# (table, JSON and Prometheus; SCSI, SATA and NVMe descriptions and an NVMe
# controller through the real module, a preloaded stand-in at the ioctl).
# No library or plug-in may be looked for in a directory where it is not;
# only the loader's first probes of a directory's hardware-capability
# subdirectories are expected. First the same runs of the build tree's tool
# (plug-in directory mapped by the preloaded shim), whose run paths name
# build directories: there the system's libraries are looked for in them
# first, but none of ours is looked for where it is not. The installed part
# is skipped (77) where no mount namespace can be made.
#   failed_opens_test.sh BUILD_DIR DRIVES NVME_SHIM TOOL PLUGIN_SHIM T10
set -uo pipefail
build=$1 drives=$2 nvme_shim=$3 tool=$4 plugin_shim=$5 t10=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR=$work/stage cmake --install "$build" --prefix /usr >/dev/null || exit 1

numbers() { local n; n=$(stat -c '%t:%T' "$1"); echo $((16#${n%:*})):$((16#${n#*:})); }
export NVME_SHIM_NODE=char/$(numbers /dev/null) NVME_SHIM_PERCENT=12

# A failed open of a shared object, other than one in a hardware-capability
# subdirectory (glibc-hwcaps/*, and the legacy tls and platform ones).
hwcaps='/(glibc-hwcaps/[^/]+|tls(/[^/"]+){0,2}|[^/"]*x86[-_]64[^/"]*(/[^/"]+)?|haswell|avx512_1)/[^/"]+"'
failed_objects() { grep -h '= -1 ' "$@" | grep -E '\.so(\.[0-9]+)*"' | grep -Ev "$hwcaps"; }

mkdir "$work/plugins"
ln -s "$t10" "$work/plugins/t10.so"
(cd "$drives" && strace -f -qq -e trace=openat,open -Z -o "$work/tree" \
  -E LD_PRELOAD="$nvme_shim:$plugin_shim" -E SSD_PLUGIN_TRY_DIR="$work/plugins" \
  "$tool" ssd-used-3.txt sata-ssd-used-7.txt nvme-ssd-used-12.txt /dev/null >"$work/tree.out")
[ "$(grep -cE ' (3|7|12)% ' "$work/tree.out")" = 4 ] ||
  { echo "FAIL: the build tree's tool does not show the four answers:"; cat "$work/tree.out"; exit 1; }
ours=$(failed_objects "$work/tree" | grep -E '["/](libssd|libscsi|libscsi-nvme|t10|noname[^/"]*)\.so' || true)
if [ -n "$ours" ]; then
  echo "FAIL: the build tree's objects looked for where they are not:"
  echo "$ours"
  exit 1
fi

cat >"$work/runs.sh" <<RUNS
set -e
mount -t overlay overlay -o lowerdir=$work/stage/usr:/usr /usr
ldconfig -X -C "$work/ld.so.cache"
mount --bind "$work/ld.so.cache" /etc/ld.so.cache
touch "$work/namespace"
cd "$drives"
n=0
for args in "" --json --prometheus; do
  n=\$((n + 1))
  strace -f -qq -e trace=openat,open -Z -o "$work/trace.\$n" -E LD_PRELOAD=$nvme_shim \\
    /usr/bin/ssd-health \$args ssd-used-3.txt sata-ssd-used-7.txt \\
    nvme-ssd-used-12.txt /dev/null >"$work/out.\$n"
done
RUNS
if ! unshare -m bash "$work/runs.sh"; then
  if [ ! -e "$work/namespace" ]; then
    echo "the build tree's runs passed; no private mount namespace with an overlay on"
    echo "/usr here: the installed runs are not made"
    exit 77
  fi
  echo "FAIL: a run failed"
  cat "$work"/out.* 2>/dev/null
  exit 1
fi

fail=0
# Every run reports the four drives; the table shows their answers.
for n in 1 2 3; do
  for drive in ssd-used-3.txt sata-ssd-used-7.txt nvme-ssd-used-12.txt /dev/null; do
    grep -q "$drive" "$work/out.$n" || { echo "FAIL: run $n does not report $drive"; fail=1; }
  done
done
[ "$(grep -cE ' (3|7|12)% ' "$work/out.1")" = 4 ] ||
  { echo "FAIL: the table does not show the four answers:"; cat "$work/out.1"; fail=1; }
bad=$(failed_objects "$work"/trace.* || true)
if [ -n "$bad" ]; then
  echo "FAIL: shared objects looked for where they are not:"
  echo "$bad"
  fail=1
fi
[ $fail -eq 0 ] && echo "no library or plug-in was looked for in a directory where it is not"
exit $fail
