#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installations of one build tree at the same time, as a packager's or CI's
# checks run them: an installation, traced, writes nothing into the build
# tree but CMake's own install manifest; and 32 concurrent installations,
# each into a staging directory and under a prefix of its own, all succeed,
# each with .pc files and a CMake package that follow its own prefix.
# Usage: check_install_concurrent.sh BUILD_DIR SCSI_LIBDIR
set -uo pipefail
build=$(realpath "$1") scsidir=$2
runs=32

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "install_concurrent: $*"; status=1; }

# Every change a traced installation makes to a path in the build tree.
strace -f -qq -o "$work/trace" \
  -e trace=open,openat,creat,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,link,linkat,symlink,symlinkat,truncate \
  env DESTDIR="$work/traced" cmake --install "$build" --prefix /usr >/dev/null 2>"$work/traced.err" ||
  { echo "install_concurrent: the traced installation failed:"; cat "$work/traced.err"; exit 1; }
written=$(grep -F "\"$build/" "$work/trace" |
  grep -E 'O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|^[0-9]+ +(creat|rename|unlink|mkdir|link|symlink|truncate)' |
  grep -v "= -1 " | grep -vF "\"$build/install_manifest.txt\"")
[ -z "$written" ] || fail "an installation writes into the build tree:"$'\n'"$written"

# The manifest lists every installed file under its final path, without the
# staging directory, so that it can drive an uninstallation.
while IFS= read -r listed; do
  case $listed in
  "$work"/*) fail "the install manifest names the staging directory: $listed" ;;
  *) [ -e "$work/traced$listed" ] || fail "the install manifest names $listed, which is not installed" ;;
  esac
done <"$build/install_manifest.txt"

# Prefixes of different depths, so that each run's relative paths differ.
prefix_of() { if (($1 % 2)); then echo "/opt/p$1"; else echo "/opt/d$1/libssd"; fi; }
for i in $(seq 1 $runs); do
  DESTDIR=$work/stage$i cmake --install "$build" --prefix "$(prefix_of "$i")" \
    >"$work/out$i" 2>&1 &
  pids[i]=$!
done
for i in $(seq 1 $runs); do
  wait "${pids[i]}" || fail "installation $i of $runs failed:"$'\n'"$(cat "$work/out$i")"
done

for i in $(seq 1 $runs); do
  stage=$work/stage$i prefix=$(prefix_of "$i")
  pcdir=$(dirname "$(find "$stage$prefix" -name libssd.pc -print -quit)")
  inc=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=includedir libssd 2>&1)
  [ "$(realpath -m "$inc")" = "$stage$prefix/include" ] ||
    fail "run $i: libssd.pc's include directory is $inc, not under $stage$prefix"
  lib=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir libscsi 2>&1)
  [ "$(realpath -m "$lib")" = "$stage$scsidir" ] ||
    fail "run $i: libscsi.pc's library directory is $lib, not $stage$scsidir"
  config=$(find "$stage$prefix" -name libssdConfig.cmake -print -quit)
  if [ -z "$config" ]; then
    fail "run $i: libssdConfig.cmake is not installed"
  else
    # The package's own directory arithmetic, run where it is installed.
    sed -n '/^get_filename_component(_libssd_/p' "$config" >"${config%/*}/probe.cmake"
    echo 'message("${_libssd_prefix}|${_libssd_scsidir}")' >>"${config%/*}/probe.cmake"
    got=$(cmake -P "${config%/*}/probe.cmake" 2>&1)
    [ "$got" = "$stage$prefix|$stage$scsidir" ] ||
      fail "run $i: libssdConfig.cmake resolves to $got, not $stage$prefix|$stage$scsidir"
  fi
  [ "$(stat -c %a "$pcdir/libssd.pc")" = 644 ] || fail "run $i: libssd.pc is not mode 644"
done

[ $status -eq 0 ] && echo "install_concurrent: $runs concurrent installations, none writing into the build tree"
exit $status
