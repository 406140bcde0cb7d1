#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings as errors), runs every test, then gives
# each fuzzer a short run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Each step's wall time, so a slow one shows in the log.
started=$SECONDS
step() {
  echo "## $1: $((SECONDS - started)) s"
  started=$SECONDS
}

scripts/install-deps.sh
step "dependencies"

# Every C++ source in the tree's style (.clang-format).
git ls-files -z -- '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run -Werror

# System headers only in the per-OS folders.
scripts/check-os-headers.sh
step "style and header checks"

jobs=$(nproc)
# Line tables are all a sanitizer's report needs, and quicker to build than
# full debug information; lld links a sanitized test program in a third of
# the time the default linker takes.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DTORVIK_SANITIZE=ON -DTORVIK_WERROR=ON
cmake --build build/test -j "$jobs"
step "sanitizer build"
QT_QPA_PLATFORM=offscreen ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 600
step "tests"

# The same core cross-built for Windows, its tests under Wine; the
# server-client tests use the reference server just built.
scripts/test-windows.sh build/test/update_server/torvik-update-server
step "Windows build and tests under Wine"

# Short fuzzing runs: the fuzzers are built with clang's libFuzzer.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTORVIK_FUZZ=ON -DTORVIK_WERROR=ON
cmake --build build/fuzz --target fuzzers -j "$jobs"
step "fuzz build"
fuzz_seconds=${TORVIK_FUZZ_SECONDS:-15}
# As many at once as there are cores; xargs fails when one of them does.
find build/fuzz/fuzz -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x -print0 | sort -z |
  xargs -0 -r -P "$jobs" -I {} scripts/fuzz-run.sh {} "$fuzz_seconds"
step "fuzz runs"

# The Debian package builds, without a warning from the optimiser (GCC's
# Release build warns where the Debug one does not; the fuzz build above is
# clang's); on CI (a throw-away machine) it is also installed.
scripts/package.sh -DTORVIK_WERROR=ON
step "package build"
deb=$(ls build/release/torvik-update-tool_*.deb | head -n 1)
contents=$(dpkg-deb --contents "$deb")
grep -q 'udev/rules.d/70-torvik-interface.rules' <<<"$contents"
grep -q 'systemd/system/torvik-update-server.service' <<<"$contents"
if [ "${CI:-}" = "true" ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" </dev/null
  command -v TorvikUpdateTool torvik-update-server
fi
echo "All tests, fuzz runs and the package build passed."
