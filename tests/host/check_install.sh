#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a staging directory (prefix /usr) and checks what a
# system would get: libssd.so.1 needs libscsi.so.1 (and libnvpair), finds it
# through its run path, binds lazily; libscsi.so.1 has its SONAME and exactly
# its header's exports; the headers, the CMake package and the .pc files
# are in place, the .pc files following the prefix installed to; the generic
# plug-in sits in the plug-in directory, the tool, its man page and that of
# the drive-description format are installed, the alerting rules with
# their test, and a C plug-in compiles against the installed headers.
# Every installed man page's footer carries the build's one date.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR SCSI_LIBDIR PLUGIN_DIR DRIVE_TABLE C_COMPILER
#        MAN_DATE
set -euo pipefail
build=$1 src=$2 scsidir=$3 plugindir=$4 table=$5 cc=$6 man_date=$7

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null

status=0
fail() { echo "check_install: $*"; status=1; }

ssd=$(find "$stage/usr" -name libssd.so.1 -print -quit)
scsi=$stage$scsidir/libscsi.so.1
[ -n "$ssd" ] || { echo "check_install: libssd.so.1 is not installed"; exit 1; }
[ -e "$scsi" ] || { echo "check_install: libscsi.so.1 is not in $scsidir"; exit 1; }

dyn=$(readelf -d "$ssd")
grep -q 'Shared library: \[libscsi\.so\.1\]' <<<"$dyn" || fail "libssd.so.1 does not need libscsi.so.1"
grep -qE 'Shared library: \[libnvpair\.so\.[0-9]+\]' <<<"$dyn" || fail "libssd.so.1 does not need libnvpair"
grep -q 'Library soname: \[libssd\.so\.1\]' <<<"$dyn" || fail "libssd's SONAME is not libssd.so.1"
libdir=$(dirname "$ssd")
[ "$(readlink "$libdir/libssd.so")" = libssd.so.1 ] || fail "no libssd.so link to libssd.so.1"
[ -f "$(readlink -f "$libdir/libssd.so.1")" ] || fail "libssd.so.1 does not lead to the library"
runpath=$(sed -n 's/.*Library runpath: \[\(.*\)\]/\1/p' <<<"$dyn")
[ "$runpath" = "$scsidir" ] || fail "libssd.so.1's run path is '$runpath', not '$scsidir'"
if grep -qE '\(BIND_NOW\)|\(FLAGS(_1)?\).*\bNOW\b' <<<"$dyn"; then
  fail "libssd.so.1 asks for immediate binding"
fi

soname=$(readelf -d "$scsi" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libscsi.so.1 ] || fail "libscsi's SONAME is '$soname'"
"$src/tests/support/check_exports.sh" "$scsi" "$src/scsi/src/libscsi.map" "$stage/usr/include" \
  --macros=LIBSCSI || status=1

for f in include/libssd.h include/libssd_lsi.h include/libssd_values.h include/libscsi.h; do
  [ -f "$stage/usr/$f" ] || fail "/usr/$f is not installed"
done
pc=$(find "$stage/usr" -name libscsi.pc -print -quit)
if [ -z "$pc" ]; then
  fail "libscsi.pc is not installed"
else
  # The .pc files name their paths relative to themselves, so in the
  # staging directory they lead into it.
  export PKG_CONFIG_PATH=${pc%/*}
  pcdir=$(realpath -m "$(pkg-config --variable=libdir libscsi)")
  [ "$pcdir" = "$stage$scsidir" ] || fail "libscsi.pc points at $pcdir, not $stage$scsidir"
  grep -q -- "-Wl,-rpath,$scsidir " <<<"$(pkg-config --libs libscsi) " ||
    fail "libscsi.pc does not give the run path $scsidir"
fi
if [ -z "$(find "$stage/usr" -name libssd.pc -print -quit)" ]; then
  fail "libssd.pc is not installed"
else
  [ "$(pkg-config --variable=plugindir libssd)" = "$plugindir" ] ||
    fail "libssd.pc does not name the plug-in directory $plugindir"
  [ "$(realpath -m "$(pkg-config --variable=includedir libssd)")" = "$stage/usr/include" ] ||
    fail "libssd.pc does not follow the install prefix /usr"
fi
[ -f "$(find "$stage/usr" -name libssdConfig.cmake -print -quit)" ] ||
  fail "the CMake package configuration is not installed"
[ -f "$stage$plugindir/t10.so" ] || fail "t10.so is not in $plugindir"
# The drive table where the plug-in reads it (a path built in, like the directory).
cmp -s "$stage$table" "$src/plugins/t10/t10-drives.conf" || fail "the drive table is not at $table"
# libscsi loads its NVMe engine from its own directory.
[ -f "$stage$scsidir/libscsi-nvme.so" ] || fail "libscsi-nvme.so is not beside libscsi.so.1"
[ -x "$stage/usr/bin/ssd-health" ] || fail "/usr/bin/ssd-health is not installed"
# The tool takes libscsi.so.1 from libssd's run path, and under /usr needs
# no run path of its own (the system libraries would be looked for there).
tool_dyn=$(readelf -d "$stage/usr/bin/ssd-health")
grep -q 'Shared library: \[libscsi\.so' <<<"$tool_dyn" && fail "ssd-health needs libscsi.so.1 itself"
grep -qE '\((RUNPATH|RPATH)\)' <<<"$tool_dyn" && fail "ssd-health has a run path under /usr"
[ -f "$stage/usr/share/man/man1/ssd-health.1" ] || fail "the ssd-health man page is not installed"
[ -f "$stage/usr/share/man/man1/ssd-plugin-try.1" ] || fail "the ssd-plugin-try man page is not installed"
[ -f "$stage/usr/share/man/man5/ssd-drive-description.5" ] ||
  fail "the ssd-drive-description(5) man page is not installed"
[ -f "$stage/usr/share/man/man5/t10-drives.5" ] || fail "the t10-drives(5) man page is not installed"
for page in "$stage"/usr/share/man/man*/*; do
  date=$(awk '$1 == ".TH" { print $4; exit }' "$page")
  [ "$date" = "$man_date" ] || fail "$(basename "$page") is dated \"$date\", not the build's $man_date"
done
# The alerting rules come with their promtool test, which runs where both
# are installed.
rules=$stage/usr/share/libssd/monitoring
[ -f "$rules/ssd-health.rules.yml" ] && [ -f "$rules/ssd-health.rules.test.yml" ] ||
  fail "the alerting rules and their test are not installed side by side"
if command -v promtool >/dev/null; then
  (cd "$rules" && promtool test rules ssd-health.rules.test.yml >/dev/null) ||
    fail "the installed rules' test does not pass where it is installed"
fi

# A C plug-in against the installed headers with the kit's flags alone (its
# own header sits beside it).
# shellcheck disable=SC2046
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only $(pkg-config --cflags libssd) \
  "$src/tests/support/lsi_plugin_c.c" ||
  fail "a C plug-in does not compile against the installed headers"

[ $status -eq 0 ] && echo "install: libraries, headers, plug-in and tool as expected"
exit $status
