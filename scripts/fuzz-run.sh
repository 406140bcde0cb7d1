#!/usr/bin/env bash
# One short libFuzzer run: scripts/fuzz-run.sh build/fuzz/fuzz/fuzz_X SECONDS
# Its corpus grows in build/fuzz/corpus/<name>; the seeds come from
# fuzz/seeds/<name>. On a fault it prints the log's end and exits 1.
set -euo pipefail
fuzzer=$1
seconds=$2
name=$(basename "$fuzzer")
corpus="build/fuzz/corpus/$name"
log="build/fuzz/$name.log"
mkdir -p "$corpus"
seeds=()
[ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
if ! "$fuzzer" -max_total_time="$seconds" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "$name found a fault"
  exit 1
fi
echo "== $name (${seconds}s): $(tail -n 1 "$log")"
