#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages, built and installed for real: builds them with
# dpkg-buildpackage from a copy of the source tree, checks them with
# lintian (no error, no warning), installs libssd1, libssd-dev and
# ssd-health with apt-get, deletes the source copy, and runs
# check_installed.sh, which removes and purges them again. The machine is
# left as it was found, also on failure: packages this run installed are
# purged, directories of the packages' that existed before are put back.
# Skips (exit 77) without root, the packaging tools, or on a machine where
# the packages or files of theirs are installed already.
# Usage: check_packages.sh SOURCE_DIR
set -euo pipefail
src=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
packages=(libssd1 libssd-dev ssd-health)

skip() { echo "check_packages: skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
for tool in dpkg-buildpackage dh lintian apt-get; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup installs it)"
done
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed'; then
    skip "$p is installed on this machine; purge it to run this test"
  fi
done

# One run at a time on a machine.
exec 9>/run/lock/libssd-package-test.lock
flock -w 600 9 || { echo "check_packages: another package test holds the lock"; exit 1; }

work=$(mktemp -d)
chmod 755 "$work" # apt reads the .deb files as its own user
before=$work/before
# present: the packages dpkg has files or configuration of.
present() { dpkg-query -W -f='${Package} ${Status}\n' | awk '$NF != "not-installed" { print $1 }' | sort; }
present >"$work/installed-before"
cleanup() {
  local rc=$? added
  # Whatever this run installed goes again, with what apt pulled in.
  added=$(present | comm -13 "$work/installed-before" -)
  if [ -n "$added" ]; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=120 $added \
      >/dev/null 2>&1 || echo "check_packages: could not purge $added"
  fi
  # Directories of the packages' that existed before (and that purge
  # removed when empty) come back as they were.
  if [ -f "$before" ]; then
    while read -r mode dir; do
      [ -d "$dir" ] || { mkdir -p "$dir" && chmod "$mode" "$dir"; }
    done <"$before"
  fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT

# The copy: the tree's files without build trees or version control.
mkdir -p "$work/src/libssd"
if git -C "$src" rev-parse --show-toplevel >/dev/null 2>&1; then
  git -C "$src" ls-files -co --exclude-standard -z | tar -C "$src" --null -T - -cf - |
    tar -C "$work/src/libssd" -xf -
else
  tar -C "$src" --exclude=./build --exclude='./build-*' --exclude='./obj-*' --exclude=./.git \
    -cf - . | tar -C "$work/src/libssd" -xf -
fi
cp -r "$src/examples/drives" "$work/drives"

jobs=${SSD_PACKAGE_JOBS:-$(nproc)}
(cd "$work/src/libssd" && dpkg-buildpackage -us -uc -b -J"$jobs") >"$work/build.log" 2>&1 || {
  tail -n 40 "$work/build.log"; echo "check_packages: dpkg-buildpackage failed"; exit 1; }
debs=()
for p in "${packages[@]}"; do
  debs+=("$(find "$work/src" -maxdepth 1 -name "${p}_*.deb" -print -quit)")
done

# lintian's own tags for what it found (overridden ones need a reason in
# the overrides file and are not shown); any error or warning fails.
rc=0
(cd "$work/src" && lintian --fail-on error,warning ./*.changes) >"$work/lintian.log" 2>&1 || rc=$?
lint=$(grep -v '^running with root privileges' "$work/lintian.log" || true)
[ $rc -eq 0 ] || { echo "$lint"; echo "check_packages: lintian reports errors or warnings"; exit 1; }
[ -z "$lint" ] || echo "$lint"

# Files of the packages' already on the machine (an installation by
# cmake --install, say) would be taken over and then deleted: refuse.
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -tf - | sed 's|^\./|/|; s|/$||' | grep -v '^$' >>"$work/paths"
done
while read -r path; do
  if [ -d "$path" ]; then
    # (/lib is a link to usr/lib on a merged /usr.)
    [ -L "$path" ] || printf '%s %s\n' "$(stat -c %a "$path")" "$path" >>"$before"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    skip "$path is on this machine already (not from these packages); remove it first"
  fi
done <"$work/paths"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  -o DPkg::Lock::Timeout=120 "${debs[@]}" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"; echo "check_packages: apt-get install failed"; exit 1; }

# Nothing built is left to use: the installed system answers alone.
rm -rf "$work/src"
cd "$work"
"$here/check_installed.sh" "$work/drives" --then-purge
