#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The monitoring path with the real tools: ssd-health's textfile over the
# example drives parsed by the Prometheus client library's parser and
# linted by promtool; the alerting rules checked and unit-tested by
# promtool; the systemd units verified by systemd-analyze.
# Usage: tool_monitoring.sh metrics|rules|units ARGS...
set -uo pipefail
status=0
fail() { echo "FAIL $*"; status=1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

case $1 in
metrics) # TOOL SHIM T10 EXAMPLE_PLUGIN DRIVES CHECKER
  tool=$2 shim=$3 t10=$4 example=$5 drives=$6 checker=$7
  mkdir "$tmp/plugins"
  ln -s "$t10" "$tmp/plugins/t10.so"
  ln -s "$example" "$tmp/plugins/example-_demo-ssd-1000---.so"
  echo stale >"$tmp/ssd.prom"
  # An SSD beside a hard disk is a successful run.
  (cd "$drives" && SSD_PLUGIN_TRY_DIR=$tmp/plugins LD_PRELOAD=$shim LD_AUDIT=$shim \
    ASAN_OPTIONS=verify_asan_link_order=0:${ASAN_OPTIONS:-} \
    "$tool" --prometheus --output "$tmp/ssd.prom" example-vendor.txt hdd.txt ssd-used-3.txt) ||
    fail "ssd-health exited with $? for an SSD and a hard disk"
  /usr/bin/python3 "$checker" "$tmp/ssd.prom" || fail "the client library's parser"
  promtool check metrics <"$tmp/ssd.prom" || fail "promtool check metrics"

  # Invalid UTF-8 and controls in a path and in the drive's INQUIRY fields
  # (escapes in the description) still give a file both parsers accept.
  hostile="$tmp/bad$(printf '\033\377\302\205\300\257').txt"
  { printf '%s\n' 'vendor "N\x01\xfe\xe2\x82"' 'product "P\xc0\xafQ\x7f"' 'revision "\xc2\x85AB"'
    sed -n '/^page/,$p' "$drives/ssd-used-3.txt"; } >"$hostile"
  SSD_PLUGIN_TRY_DIR=$tmp/plugins LD_PRELOAD=$shim LD_AUDIT=$shim \
    ASAN_OPTIONS=verify_asan_link_order=0:${ASAN_OPTIONS:-} \
    "$tool" --prometheus --output "$tmp/hostile.prom" "$hostile" ||
    fail "ssd-health exited with $? for hostile identity bytes"
  grep -q 'vendor="N' "$tmp/hostile.prom" || fail "the hostile drive was not identified"
  promtool check metrics <"$tmp/hostile.prom" || fail "promtool check metrics, hostile bytes"
  /usr/bin/python3 -c '
import sys
from prometheus_client.parser import text_string_to_metric_families
with open(sys.argv[1], encoding="utf-8") as f:
    fams = list(text_string_to_metric_families(f.read()))
values = [s.value for fam in fams if fam.name == "ssd_endurance_used_percent" for s in fam.samples]
sys.exit(0 if values == [3.0] else 1)' "$tmp/hostile.prom" || fail "parser, hostile bytes"

  # Without any device the file is still written and valid.
  if [ -z "$(ls /sys/class/scsi_generic /sys/class/nvme 2>/dev/null)" ]; then
    "$tool" --prometheus --output "$tmp/none.prom" 2>"$tmp/err" || fail "no device: exit $?"
    grep -q 'no device found' "$tmp/err" || fail "no device: nothing said on standard error"
    grep -qx 'ssd_health_devices 0' "$tmp/none.prom" || fail "no device: count is not 0"
    promtool check metrics <"$tmp/none.prom" || fail "no device: promtool check metrics"
  else
    echo "this machine has devices: the no-device case is not run"
  fi
  ;;
rules) # MONITORING_SOURCE_DIR
  cd "$2" || exit 1
  promtool check rules ssd-health.rules.yml || fail "promtool check rules"
  promtool test rules ssd-health.rules.test.yml || fail "promtool test rules"
  ;;
units) # CONFIGURED_SERVICE TIMER TOOL
  # The installed unit names the installed tool; verify a copy that names
  # the built one, so that its ExecStart can be checked as well.
  sed "s|^ExecStart=[^ ]*|ExecStart=$4|" "$2" >"$tmp/ssd-health.service"
  cp "$3" "$tmp/ssd-health.timer"
  grep -q '^ExecStart=.* --prometheus --output /var/lib/prometheus/node-exporter/' "$2" ||
    fail "the service does not write into node_exporter's textfile directory"
  # --man=no: the man page is not installed where man(1) looks.
  systemd-analyze verify --man=no "$tmp/ssd-health.service" "$tmp/ssd-health.timer" ||
    fail "systemd-analyze verify"
  ;;
*)
  echo "usage: $0 metrics|rules|units ARGS..." >&2
  exit 2
  ;;
esac
exit $status
