#!/bin/sh
# SPDX-License-Identifier: MIT
# check_plugin_layout.sh PLUGIN: the plug-in's read-only data lies in the
# loadable segment that holds its dynamic symbols, which the loader touches
# at every load, and that segment is neither writable nor executable.
set -eu
readelf -lW "$1" | awk -v plugin="$1" '
	BEGIN { n = 0 }
	# Program headers: type, then five numbers, the flags, the alignment.
	/^ *[A-Z_]+ +0x/ { type[n] = $1; flags = ""; for (i = 7; i < NF; i++) flags = flags $i
		perm[n++] = flags }
	/Section to Segment mapping/ { mapping = 1; next }
	mapping && /^ +[0-9]+ / { for (i = 2; i <= NF; i++) { if ($i == ".rodata") ro = $1 + 0
		if ($i == ".dynsym") sym = $1 + 0 } }
	END {
		if (ro == "") { print plugin ": no .rodata section"; exit 1 }
		if (ro != sym) { print plugin ": .rodata is in segment " ro ", .dynsym in " sym; exit 1 }
		if (type[ro] != "LOAD" || perm[ro] != "R") {
			print plugin ": .rodata is in a " type[ro] " segment with flags " perm[ro]; exit 1 }
	}' >&2
