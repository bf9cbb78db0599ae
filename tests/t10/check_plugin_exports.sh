#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A plug-in exports exactly its entry points: check_plugin_exports.sh PLUGIN NAME...
set -euo pipefail
plugin=$1
shift
want=$(printf '%s\n' "$@" | sort)
got=$(nm -D --defined-only "$plugin" | awk '{ print $3 }' | sort)
if [ "$got" != "$want" ]; then
  echo "$plugin exports:"; echo "$got"
  echo "expected:"; echo "$want"
  exit 1
fi
