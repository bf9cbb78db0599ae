#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a libFuzzer target with clang and runs it for a bounded number of
# iterations: run_fuzz.sh CLANG OUTPUT RUNS SOURCES... [FLAGS...]
set -euo pipefail
clang=$1 out=$2 runs=$3
shift 3
"$clang" -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all "$@" -o "$out"
corpus="$out.corpus"
mkdir -p "$corpus"
# Inputs may reach the largest log page: 65,535 bytes plus its 4-byte
# header, and a few bytes of the target's own choices in front.
"$out" -runs="$runs" -seed=1 -max_len=65600 "$corpus"
