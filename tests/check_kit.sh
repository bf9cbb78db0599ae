#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a caller and a plug-in author get from an installation: stages one
# (prefix /usr), then with only the flags of pkg-config libssd builds the
# example caller as strict C99, a C++ plug-in that uses assert(), and the
# template plug-in with gcc and clang, all warning-free; builds the caller and
# the C++ plug-in again through find_package(libssd); and runs each plug-in
# through the installed ssd-plugin-try on an emulated drive, without root;
# checks that ssd-plugin-try leaves loading as it is when nothing is mapped.
# Usage: check_kit.sh BUILD_DIR SOURCE_DIR SCSI_LIBDIR CC CXX CLANG
set -euo pipefail
build=$1 src=$2 scsidir=$3 cc=$4 cxx=$5 clang=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
pc=$(find "$stage/usr" -name libssd.pc -print -quit)
export PKG_CONFIG_PATH=${pc%/*}
libdir=$(dirname "$(find "$stage/usr" -name libssd.so.1 -print -quit)")
t10=$(find "$stage" -name t10.so -print -quit)
# The staged libraries are not where the loader looks.
export LD_LIBRARY_PATH=$libdir:$stage$scsidir

status=0
fail() { echo "check_kit: $*"; status=1; }
warn_flags=(-Wall -Wextra -pedantic -Werror)
read -ra kit_cflags <<<"$(pkg-config --cflags libssd)"
read -ra kit_libs <<<"$(pkg-config --libs libssd)"

"$cc" -std=c99 "${warn_flags[@]}" "$src/examples/caller/ssd_endurance.c" "${kit_cflags[@]}" \
  "${kit_libs[@]}" -o "$work/caller" || fail "the C99 caller does not build with the kit's flags"
"$cxx" -std=c++17 "${warn_flags[@]}" -fPIC -shared -Wl,-z,defs "$src/tests/kit/plugin_with_assert.cc" \
  "${kit_cflags[@]}" "${kit_libs[@]}" -o "$work/plugin.so" ||
  fail "the C++ plug-in with assert does not build with the kit's flags"
for compiler in "$cc" "$clang"; do
  "$compiler" -std=c99 "${warn_flags[@]}" -fPIC -shared -Wl,-z,defs \
    "$src/examples/plugin/example_plugin.c" "${kit_cflags[@]}" "${kit_libs[@]}" \
    -o "$work/template-${compiler##*/}.so" ||
    fail "the template does not build with ${compiler##*/} and the kit's flags"
done

cmake -S "$src/tests/kit" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$stage/usr" \
  -DCALLER_SOURCE="$src/examples/caller/ssd_endurance.c" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="${warn_flags[*]}" \
  -DCMAKE_CXX_FLAGS="${warn_flags[*]}" >/dev/null &&
  cmake --build "$work/cmake" >/dev/null ||
  fail "find_package(libssd) does not build the caller and the C++ plug-in"

# The README's CMake recipe for a plug-in, as written there, builds the
# template in a C project with the kit alone.
mkdir -p "$work/recipe"
cp "$src/examples/plugin/example_plugin.c" "$work/recipe/my_plugin.c"
{ echo 'cmake_minimum_required(VERSION 3.25)'; echo 'project(recipe LANGUAGES C)'
  sed -n '/^## Writing a plug-in/,/^## /{/^```cmake$/,/^```$/{/^```/d;p}}' "$src/README.md"
} >"$work/recipe/CMakeLists.txt"
grep -q 'add_library(my_plugin MODULE my_plugin.c)' "$work/recipe/CMakeLists.txt" ||
  fail "no CMake recipe for a C plug-in in the README"
cmake -S "$work/recipe" -B "$work/recipe/build" -DCMAKE_PREFIX_PATH="$stage/usr" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${warn_flags[*]}" >/dev/null &&
  cmake --build "$work/recipe/build" >/dev/null ||
  fail "the README's CMake recipe does not build the template"

# run NAME PLUGIN-FILE-NAME PLUGIN VENDOR PRODUCT DRIVE EXPECTED: the caller
# through ssd-plugin-try with the plug-in (and t10.so) in a directory of its own.
try() {
  local name=$1 file=$2 plugin=$3 caller=$4 out rc=0
  shift 4
  local expected=${!#}
  [ -e "$plugin" ] && [ -e "$caller" ] || return 0
  local dir=$work/plugins-$name
  mkdir -p "$dir"
  ln -sf "$plugin" "$dir/$file"
  ln -sf "$t10" "$dir/t10.so"
  out=$("$stage/usr/bin/ssd-plugin-try" "$dir" "$caller" "$1" "$2" "$3" 2>&1) || rc=$?
  [ "$out" = "$expected" ] ||
    fail "$name: exit $rc, printed:"$'\n'"$out"$'\n'"expected:"$'\n'"$expected"
}
drives=$src/examples/drives
both="endurance: 57% used
use case: write-intensive"
try cxx-pkgconfig kit_any.so "$work/plugin.so" "$work/caller" KIT ANY "$drives/ssd-used-3.txt" "$both"
try cxx-cmake kit_any.so "$work/cmake/plugin.so" "$work/cmake/caller" KIT ANY \
  "$drives/ssd-used-3.txt" "$both"
for compiler in "$cc" "$clang"; do
  try "template-${compiler##*/}" example-_demo-ssd-1000---.so \
    "$work/template-${compiler##*/}.so" "$work/caller" "EXAMPLE " "DEMO SSD 1000   " \
    "$drives/example-vendor.txt" "endurance: 42% used
use case: write-intensive"
done
try template-recipe example-_demo-ssd-1000---.so \
  "$work/recipe/build/example-_demo-ssd-1000---.so" "$work/caller" "EXAMPLE " "DEMO SSD 1000   " \
  "$drives/example-vendor.txt" "endurance: 42% used
use case: write-intensive"
[ "$(nm -D --defined-only "$work/recipe/build/example-_demo-ssd-1000---.so" | awk '{print $3}' |
   grep -c .)" -eq 2 ] || fail "the recipe's plug-in exports more than its two entry points"
# Without the helper the installed lookup stands: the plug-in is not found.
out=$("$work/caller" KIT ANY "$drives/ssd-used-3.txt" 2>&1) || true
[[ $out != *57%* ]] || fail "without ssd-plugin-try the plug-in answered: $out"

# With nothing to map, ssd-plugin-try changes nothing: a program still finds
# a library by bare name through its own run path ($ORIGIN included), and an
# object with an unresolved function still loads with lazy binding.
mkdir -p "$work/deps" "$work/empty"
"$cc" -shared -fPIC "$src/tests/kit/kitdep.c" -o "$work/deps/libkitdep.so" &&
  "$cc" "$src/tests/kit/dlopen_by_name.c" -Wl,-rpath,'$ORIGIN/deps' -o "$work/by_name" &&
  "$cc" -shared -fPIC "$src/tests/kit/unresolved.c" -o "$work/unresolved.so" ||
  fail "the loading probes do not build"
# same LABEL EXPECTED COMMAND...: the command prints EXPECTED, with and
# without ssd-plugin-try.
same() {
  local label=$1 expected=$2 out
  shift 2
  out=$("$@" 2>&1) || true
  [ "$out" = "$expected" ] || fail "$label: printed \"$out\", expected \"$expected\""
  out=$("$stage/usr/bin/ssd-plugin-try" "$work/empty" "$@" 2>&1) || true
  [ "$out" = "$expected" ] ||
    fail "$label through ssd-plugin-try: printed \"$out\", expected \"$expected\""
}
same "bare name through the run path" "loaded libkitdep.so, answer 42" "$work/by_name"
same "unresolved function, lazy binding" "loaded $work/unresolved.so" "$work/by_name" \
  "$work/unresolved.so"

# Its own usage message, exit 2, for a missing directory or command.
usage="usage: ssd-plugin-try DIR COMMAND [ARGUMENT...]"
for args in "|$usage" "$work/none true|ssd-plugin-try: $work/none: not a directory"$'\n'"$usage" \
  "$work/empty|ssd-plugin-try: no command given"$'\n'"$usage"; do
  rc=0
  # shellcheck disable=SC2086
  out=$("$stage/usr/bin/ssd-plugin-try" ${args%%|*} 2>&1) || rc=$?
  [ $rc -eq 2 ] && [ "$out" = "${args#*|}" ] ||
    fail "ssd-plugin-try ${args%%|*}: exit $rc, printed:"$'\n'"$out"
done

[ $status -eq 0 ] && echo "kit: C99 caller, C++ plug-in with assert and template (gcc, clang) build and run"
exit $status
