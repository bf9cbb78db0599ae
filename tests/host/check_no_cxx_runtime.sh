#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that each shared object given needs no C++ runtime library: its
# dynamic section lists neither libstdc++, libgcc_s nor libm. A C caller
# of libssd loads exactly what these objects need.
#   check_no_cxx_runtime.sh OBJECT...
set -euo pipefail
status=0
for object in "$@"; do
	needed=$(readelf -d "$object" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
	if [[ -z $needed ]]; then
		echo "FAIL $object: no NEEDED entries found (not a shared object?)"
		status=1
		continue
	fi
	bad=$(grep -E '^(libstdc\+\+|libgcc_s|libm)\.so' <<<"$needed" || true)
	if [[ -n $bad ]]; then
		echo "FAIL $object needs:" $bad
		status=1
	else
		echo "ok   $object needs:" $needed
	fi
done
exit $status
