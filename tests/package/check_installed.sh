#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed packages libssd1, libssd-dev and ssd-health end to end, then
# their removal and purge. The installed ssd-health answers example drives
# with what the system holds alone: every file it opens lies in the system's
# directories (strace), and the answers need the installed libraries, the
# generic plug-in, its shipped drive table and an operator's drop-in file. The example plug-in
# and caller shipped as documentation build with pkg-config alone and run
# through ssd-plugin-try; systemd-analyze accepts the units, and the timer
# is enabled. With --then-purge the packages are then removed and purged:
# that leaves no file of theirs behind, and the operator's drop-in file
# survives both. Runs from a directory of its own with a minimal
# environment, so that nothing comes from a source or build tree. Used by
# check_packages.sh and by the packages' autopkgtest.
# Usage: check_installed.sh DRIVES_DIR [--then-purge]
#        (as root, the three packages installed)
set -euo pipefail
drives_src=$(realpath "$1")
then_purge=${2:-}
packages=(libssd1 libssd-dev ssd-health)
dropin_dir=/etc/libssd/t10-drives.d
dropin=$dropin_dir/50-package-test.conf

status=0
fail() { echo "check_installed: $*"; status=1; }

for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    { echo "check_installed: $p is not installed"; exit 1; }
done
[ ! -e "$dropin" ] || { echo "check_installed: $dropin exists already; not touching it"; exit 1; }

work=$(mktemp -d)
# The drop-in file is the test's own; the directories purge keeps for it go
# with it once no package owns them.
cleanup() {
  rm -f "$dropin"
  if ! dpkg-query -W -f='${Status}' libssd1 2>/dev/null | grep -q 'ok installed'; then
    rmdir "$dropin_dir" /etc/libssd 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$drives_src" "$work/drives"
cd "$work/drives"
# run COMMAND...: the command with only the system's search path and locale.
run() { env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }
multiarch=$(run gcc -print-multiarch)

# answers DRIVE...: one line per drive, "DRIVE ENDURANCE USE-CASE", from the
# JSON report.
answers() {
  run ssd-health --json "$@" | python3 -c '
import json, sys
for d in json.load(sys.stdin)["devices"]:
    e = d["endurance_used_percent"]
    print(d["device"], d["endurance_status"] if e is None else f"{e}%",
          d["use_case"] or d["use_case_status"])'
}

# Each drive needs another installed piece: the layer's Solid State Media
# page, the SATA Device Statistics through the ATA pass-through, the NVMe
# translation, and the shipped drive table's ratings in /usr/share/libssd
# for the SAS, SATA and NVMe models it names.
expected="ssd-used-3.txt 3% not_reported
sata-ssd-used-7.txt 7% not_reported
nvme-ssd-used-12.txt 12% not_reported
sas-seagate-nytro-3731.txt 1% write-intensive
sata-intel-dc-s3610.txt 2% mixed-use
nvme-samsung-pm983.txt 5% read-intensive
hdd.txt not_supported not_supported"
read -ra drives <<<"$(cut -d' ' -f1 <<<"$expected" | tr '\n' ' ')"
out=$(answers "${drives[@]}" 2>&1) || fail "ssd-health --json failed on the example drives"
[ "$out" = "$expected" ] || fail "the example drives answered:"$'\n'"$out"$'\n'"expected:"$'\n'"$expected"

# What the run opened: every file that exists lies in the system's
# directories, and the libraries, the plug-in and the table are the
# installed ones.
if command -v strace >/dev/null; then
  run strace -f -qq -e trace=open,openat -o "$work/opens" ssd-health "${drives[@]}" >/dev/null 2>&1 || true
  opened=$(sed -n 's/.*open[a-z]*(.*"\([^"]*\)".*= [0-9][0-9]*$/\1/p' "$work/opens" | sort -u)
  foreign=$(grep -vE '^(/usr/|/lib|/etc/|/proc/|/sys/|/dev/)|^[^/]' <<<"$opened" || true)
  [ -z "$foreign" ] || fail "ssd-health opened files outside the system's directories:"$'\n'"$foreign"
  for f in "/lib/$multiarch/libssd.so.1" /usr/lib/scsi/libscsi.so.1 /usr/lib/fm/ssd/plugins/t10.so \
           /usr/share/libssd/t10-drives.conf; do
    grep -qxE "(/usr)?$f" <<<"$opened" || fail "ssd-health did not open the installed $f"
  done
else
  echo "check_installed: strace is missing; the files ssd-health opens are not checked"
fi

# An operator's drop-in file gives the SATA drive a use case, and --list
# names its entry.
printf '# The package test'"'"'s operator entry.\nmodel "SATA SSD 480G"  use-case write-intensive\n' >"$dropin"
rc=0
out=$(run ssd-health --list sata-ssd-used-7.txt 2>&1) || rc=$?
grep -qF "wins for use case: $dropin:2: write-intensive" <<<"$out" && [ $rc -eq 0 ] ||
  fail "--list with the drop-in: exit $rc, printed:"$'\n'"$out"
out=$(answers sata-ssd-used-7.txt 2>&1) || true
[ "$out" = "sata-ssd-used-7.txt 7% write-intensive" ] || fail "with the drop-in: $out"

# The example plug-in and caller from libssd-dev's documentation, built
# with pkg-config's flags alone, answer the example vendor's drive through
# the installed ssd-plugin-try (the use case comes from the plug-in).
examples=/usr/share/doc/libssd-dev/examples
mkdir -p "$work/plugins"
ln -s /usr/lib/fm/ssd/plugins/t10.so "$work/plugins/t10.so"
read -ra cflags <<<"$(run pkg-config --cflags libssd)"
read -ra libs <<<"$(run pkg-config --libs libssd)"
warn=(-Wall -Wextra -pedantic -Werror)
if run cc -std=c99 "${warn[@]}" -fPIC -shared -Wl,-z,defs "$examples/example_plugin.c" \
     "${cflags[@]}" "${libs[@]}" -o "$work/plugins/example-_demo-ssd-1000---.so" &&
   run cc -std=c99 "${warn[@]}" "$examples/ssd_endurance.c" "${cflags[@]}" "${libs[@]}" \
     -o "$work/caller"; then
  out=$(run ssd-plugin-try "$work/plugins" ssd-health --json example-vendor.txt 2>/dev/null |
        python3 -c 'import json, sys; d = json.load(sys.stdin)["devices"][0]; print(d["use_case"])')
  [ "$out" = write-intensive ] || fail "ssd-health with the example plug-in: use case $out"
  out=$(run ssd-plugin-try "$work/plugins" "$work/caller" "EXAMPLE " "DEMO SSD 1000   " \
        example-vendor.txt 2>&1) || true
  [ "$out" = $'endurance: 42% used\nuse case: write-intensive' ] ||
    fail "the example caller with the example plug-in printed:"$'\n'"$out"
else
  fail "the example plug-in and caller do not build with pkg-config's flags"
fi

# The units as installed, and the timer enabled as the textfile collectors'
# are.
units=(/lib/systemd/system/ssd-health.service /lib/systemd/system/ssd-health.timer)
out=$(run systemd-analyze verify "${units[@]}" 2>&1) || fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify warns: $out"
[ "$(readlink /etc/systemd/system/timers.target.wants/ssd-health.timer)" = "${units[1]}" ] ||
  fail "ssd-health.timer is not enabled"

if [ "$then_purge" != --then-purge ]; then
  [ $status -eq 0 ] && echo "installed: answers, drop-in, kit and units as expected"
  exit $status
fi

# left WHEN: fails naming each of the packages' files still present after
# WHEN, and each of their directories left empty that no other package
# owns (dpkg removes those).
dpkg -L "${packages[@]}" | sort -u >"$work/listed"
left() {
  local path kept=""
  while IFS= read -r path; do
    if [ -d "$path" ]; then
      # (/lib is a link to usr/lib on a merged /usr.)
      [ ! -L "$path" ] && [ -z "$(ls -A "$path")" ] && ! dpkg -S "$path" >/dev/null 2>&1 &&
        kept+="$path (empty)"$'\n'
    elif [ -e "$path" ] || [ -L "$path" ]; then
      kept+="$path"$'\n'
    fi
  done <"$work/listed"
  [ -z "$kept" ] || fail "after $1, the packages left:"$'\n'"${kept%$'\n'}"
}
enabled_state() {
  ls /etc/systemd/system/timers.target.wants/ssd-health.timer \
    /var/lib/systemd/deb-systemd-helper-enabled/ssd-health.timer.dsh-also \
    /var/lib/systemd/deb-systemd-helper-enabled/timers.target.wants/ssd-health.timer 2>/dev/null || true
}

export DEBIAN_FRONTEND=noninteractive
apt-get remove -y -qq -o DPkg::Lock::Timeout=120 "${packages[@]}" >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log"; fail "apt-get remove failed"; }
left remove
[ -f "$dropin" ] || fail "remove deleted the operator's drop-in file"
# Removal forgets a package without configuration; the others are purged.
read -ra configured <<<"$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
                          awk '$NF == "config-files" { printf "%s ", $1 }')"
[ ${#configured[@]} -gt 0 ] || fail "no package kept configuration to purge (the timer's enablement)"
apt-get purge -y -qq -o DPkg::Lock::Timeout=120 "${configured[@]}" >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log"; fail "apt-get purge failed"; }
left purge
[ -f "$dropin" ] || fail "purge deleted the operator's drop-in file"
state=$(enabled_state)
[ -z "$state" ] || fail "purge left the timer's enablement:"$'\n'"$state"
for p in "${packages[@]}"; do
  ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed' ||
    fail "$p is still known to dpkg after purge: $(dpkg-query -W -f='${Status}' "$p")"
done

[ $status -eq 0 ] && echo "installed: answers, drop-in, kit, units, remove and purge as expected"
exit $status
