#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ssd-health's exit statuses and messages for paths that need no plug-in:
# usage errors, --help, and a device that cannot be opened.
set -uo pipefail
tool=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0

# matches FILE PATTERN: an empty pattern asks for an empty file.
matches() {
  if [ -z "$2" ]; then [ ! -s "$1" ]; else grep -Eq -- "$2" "$1"; fi
}

# expect NAME STATUS STDOUT-PATTERN STDERR-PATTERN -- ARGS...
expect() {
  local name=$1 want=$2 out_re=$3 err_re=$4; shift 5
  "$tool" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  if [ "$got" -ne "$want" ] || ! matches "$tmp/out" "$out_re" ||
     ! matches "$tmp/err" "$err_re"; then
    echo "FAIL $name: status $got (want $want)"
    sed 's/^/  stdout: /' "$tmp/out"; sed 's/^/  stderr: /' "$tmp/err"
    status=1
  fi
}

usage='^ssd-health: .+$'
for args in "--bogus" "--json --prometheus d" "--vendor V" "--product" "d --vendor=" \
            "--list --json" "--output" "--wide --json"; do
  # shellcheck disable=SC2086
  expect "usage: $args" 2 '' "$usage" -- $args
done
expect "help" 0 '^Usage: ssd-health ' '' -- --help
# --help names every kind of DEVICE and what the scan covers.
"$tool" --help >"$tmp/help"
for kind in /dev/sg0 /dev/nvme0 megaraid:H:N 'megaraid:H,' megaraid:FILE 'drive description file' \
            'MegaRAID controller.s drive of the machine'; do
  if ! tr '\n' ' ' <"$tmp/help" | grep -q -- "$kind"; then
    echo "FAIL --help does not name $kind"; status=1
  fi
done
# Where the scan finds nothing, it says where it looked: MegaRAID hosts too.
"$tool" >/dev/null 2>"$tmp/err"
if grep -q "no device found" "$tmp/err" && ! grep -q "/sys/class/scsi_host .*megaraid_sas" "$tmp/err"; then
  echo "FAIL the empty scan's message: $(cat "$tmp/err")"; status=1
fi
expect "version" 0 '^ssd-health [0-9]+\.[0-9]+\.[0-9]+$' '' -- --version
expect "missing device" 1 "^$tmp/missing +- +- +cannot open device: " '' -- "$tmp/missing"
expect "missing device, listed" 1 "^$tmp/missing\$" '' -- --list "$tmp/missing"
expect "missing device, json" 1 '"endurance_status": "open_failed"' '' -- --json "$tmp/missing"
expect "output to a missing directory" 1 '' 'cannot create a temporary file in .*/none: No such' -- \
  --output "$tmp/none/f" "$tmp/missing"
expect "output into a directory" 1 '' 'is a directory .*is left as it was' -- \
  --output "$tmp" "$tmp/missing"
expect "output into /dev/zero" 1 '' \
  '/dev/zero: it is a character device other than a terminal or /dev/null' -- \
  --output /dev/zero "$tmp/missing"
# "left as it was" is said only of a file that existed: not of a name in a
# missing directory, nor of a new file whose writing fails (no file may grow).
"$tool" --output "$tmp/none/f" "$tmp/missing" >/dev/null 2>"$tmp/err"
if grep -q "left as it was" "$tmp/err"; then
  echo "FAIL missing directory: $(cat "$tmp/err")"; status=1
fi
# The messages go through a pipe, which the file size limit does not stop.
(trap '' XFSZ; ulimit -f 0; "$tool" --output "$tmp/new.prom" "$tmp/missing" 2>&1 >/dev/null) |
  cat >"$tmp/err"
got=${PIPESTATUS[0]}
if [ "$got" -ne 1 ] || ! grep -q "^ssd-health: cannot write " "$tmp/err" ||
   grep -q "left as it was" "$tmp/err" || [ -e "$tmp/new.prom" ]; then
  echo "FAIL new file that cannot be written: status $got, $(cat "$tmp/err")"; status=1
fi
# "-" and /dev/stdout (a pipe here, a file in expect) reach standard output;
# no file named "-" is made.
mkdir "$tmp/cwd"
(cd "$tmp/cwd" && "$tool" --output - "$tmp/missing" 2>&1 | cat >"$tmp/piped")
if ! grep -q "cannot open device" "$tmp/piped" || [ -e "$tmp/cwd/-" ]; then
  echo "FAIL --output -: $(cat "$tmp/piped")"; status=1
fi
"$tool" --output /dev/stdout "$tmp/missing" 2>&1 | cat >"$tmp/piped"
if ! grep -q "cannot open device" "$tmp/piped" || [ ! -L /dev/stdout ]; then
  echo "FAIL --output /dev/stdout into a pipe: $(cat "$tmp/piped")"; status=1
fi
expect "output to /dev/stdout, a file" 1 "^$tmp/missing +- +- +cannot open device: " '' -- \
  --output /dev/stdout "$tmp/missing"
exit $status
