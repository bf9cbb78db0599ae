#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ssd-health when memory runs out for good: every allocation from the Nth
# on fails, for each N from the first allocation to a run that fails none.
set -uo pipefail
tool=$1 plugin_shim=$2 fail_shim=$3 t10=$4 drives=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/plugins" "$tmp/out"
ln -s "$t10" "$tmp/plugins/t10.so"
status=0
cd "$drives" || exit 1

# run N ARGS...: the tool with allocations failing from the Nth on (0: none).
run() {
  local n=$1; shift
  SSD_FAIL_FROM=$n SSD_FAIL_COUNT=$tmp/count SSD_PLUGIN_TRY_DIR=$tmp/plugins \
    LD_PRELOAD="$plugin_shim $fail_shim" "$tool" "$@" >"$tmp/stdout" 2>"$tmp/stderr"
}

# sweep NAME FILE ARGS...: FILE is the --output file the ARGS name, or "".
sweep() {
  local name=$1 file=$2; shift 2
  [ -n "$file" ] && echo "previous" >"$file"
  run 0 "$@"
  local want=$? total
  read -r total _ <"$tmp/count"
  sed '/run_timestamp_seconds/d' "$tmp/stdout" >"$tmp/whole"
  [ -n "$file" ] && cp "$file" "$tmp/whole-file"
  # Sweep on past the first run's count until a run fails none: on busy
  # shared machines a later run was seen to make a few more allocations.
  local n got ended=0
  for ((n = 1; n <= total + 64; n++)); do
    [ -n "$file" ] && echo "previous" >"$file"
    run "$n" "$@"
    got=$?
    local why=""
    if [ "$got" -ge 128 ]; then
      why="killed by signal $((got - 128))"
    elif [ "$got" -ne "$want" ] && [ "$got" -ne 1 ]; then
      why="exit status $got"
    elif ! grep -q " failed" "$tmp/count"; then
      ended=1
    fi
    if [ -z "$why" ] && ! { [ "$got" -eq "$want" ] && ! grep -q . "$tmp/stderr"; }; then
      grep -q "out of memory" "$tmp/stderr" || why="no word of running out of memory"
    fi
    # What reached standard output is the start of the whole report.
    sed '/run_timestamp_seconds/d' "$tmp/stdout" >"$tmp/part"
    if [ -z "$why" ] && [ "$(head -c "$(stat -c %s "$tmp/part")" "$tmp/whole")" != "$(cat "$tmp/part")" ]; then
      why="standard output is not a part of the report"
    fi
    if [ -z "$why" ] && [ -n "$file" ] && ! cmp -s "$file" "$tmp/whole-file" &&
       [ "$(cat "$file")" != "previous" ]; then
      why="$file is neither the old file nor the new one"
    fi
    if [ -z "$why" ] && [ -n "$file" ] && [ "$(ls -A "$(dirname "$file")" | wc -l)" -ne 1 ]; then
      why="a temporary file is left"
    fi
    if [ -n "$why" ]; then
      echo "FAIL $name, allocations failing from $n of $total on: $why"
      sed 's/^/  stderr: /' "$tmp/stderr" | head -5
      status=1
      return
    fi
    [ "$ended" -eq 1 ] && break
  done
  if [ "$ended" -ne 1 ]; then
    echo "FAIL $name: a run with allocation $((total + 64)) failing still failed one"; status=1
  fi
  echo "$name: $total allocations swept"
}

sweep "json" "" --json ssd-used-3.txt sata-ssd-used-7.txt hdd.txt
sweep "table to a file" "$tmp/out/report" --output "$tmp/out/report" ssd-used-3.txt hdd.txt
sweep "prometheus" "" --prometheus ssd-used-3.txt
exit $status
