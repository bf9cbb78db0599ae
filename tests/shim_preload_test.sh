#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shim for child processes, the devkit's object behind the recorder,
# maps the plug-in directory onto SSD_PLUGIN_TRY_DIR and logs each path
# asked for to SSD_TEST_PLUGIN_LOG.
set -euo pipefail
child=$1 shim=$2 fixtures=$3 plugdir=$4

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/plugins"
ln -s "$fixtures/ok_a.so" "$dir/plugins/big-disk.so"
ln -s "$fixtures/ok_c.so" "$dir/plugins/t10.so"

out=$(SSD_PLUGIN_TRY_DIR=$dir/plugins SSD_TEST_PLUGIN_LOG=$dir/log LD_PRELOAD=$shim LD_AUDIT=$shim \
  "$child" "Big Disk" "Fast SSD 200")
expected="err=0
vendor=$plugdir/big-disk.so
product=$plugdir/t10.so"
expected_log="stat $plugdir/big-disk.so
dlopen $plugdir/big-disk.so
stat $plugdir/big-disk_fast-ssd-200.so
stat $plugdir/t10.so
dlopen $plugdir/t10.so"

status=0
if [ "$out" != "$expected" ]; then
  printf 'child printed:\n%s\nexpected:\n%s\n' "$out" "$expected"; status=1
fi
if [ "$(cat "$dir/log")" != "$expected_log" ]; then
  printf 'shim logged:\n%s\nexpected:\n%s\n' "$(cat "$dir/log")" "$expected_log"; status=1
fi

# Without the shim the same child finds nothing in the real directory
# (unless plug-ins are installed there), so the mapping is what served it.
if [ ! -e "$plugdir/big-disk.so" ] && [ ! -e "$plugdir/t10.so" ]; then
  plain=$("$child" "Big Disk" "Fast SSD 200")
  if [ "$plain" != "err=1001" ]; then
    printf 'without the shim the child printed:\n%s\n' "$plain"; status=1
  fi
fi
exit $status
