#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings as errors), runs every test, then gives
# each fuzzer a short run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

# Every C++ source in the tree's style (.clang-format).
git ls-files -z -- '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run -Werror

# System headers only in the per-OS folders.
scripts/check-os-headers.sh

jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORVIK_SANITIZE=ON -DTORVIK_WERROR=ON
cmake --build build/test -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 600

# The same core cross-built for Windows, its tests under Wine; the
# server-client tests use the reference server just built.
scripts/test-windows.sh build/test/update_server/torvik-update-server

# Short fuzzing runs: the fuzzers are built with clang's libFuzzer.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTORVIK_FUZZ=ON -DTORVIK_WERROR=ON
cmake --build build/fuzz -j "$jobs"
fuzz_seconds=${TORVIK_FUZZ_SECONDS:-15}
for fuzzer in build/fuzz/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  echo "== $name (${fuzz_seconds}s)"
  if ! "$fuzzer" -max_total_time="$fuzz_seconds" "$corpus" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1; then
    tail -n 40 "build/fuzz/$name.log"
    echo "$name found a fault"
    exit 1
  fi
  tail -n 1 "build/fuzz/$name.log"
done
# The Debian package builds, without a warning from the optimiser (GCC's
# Release build warns where the Debug one does not; the fuzz build above is
# clang's); on CI (a throw-away machine) it is also installed.
scripts/package.sh -DTORVIK_WERROR=ON
deb=$(ls build/release/torvik-update-tool_*.deb | head -n 1)
contents=$(dpkg-deb --contents "$deb")
grep -q 'udev/rules.d/70-torvik-interface.rules' <<<"$contents"
grep -q 'systemd/system/torvik-update-server.service' <<<"$contents"
if [ "${CI:-}" = "true" ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" </dev/null
  command -v TorvikUpdateTool torvik-update-server
fi
echo "All tests, fuzz runs and the package build passed."
