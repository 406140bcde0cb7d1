#!/usr/bin/env bash
# Cross-builds the core and its tests for Windows with mingw-w64 and runs them
# under Wine. The server-client tests talk to the Linux reference server given
# as the argument, which ctest starts on loopback.
#   scripts/test-windows.sh path/to/torvik-update-server
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
server=$(realpath "${1:?usage: $0 path/to/torvik-update-server}")
cd "$root"

# Win32 headers only in the per-OS folders (windows/, win32/).
scripts/check-os-headers.sh

jobs=$(nproc)
# No optimisation and no debug information: the quickest build to run once.
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE= -DTORVIK_BUILD_GUI=OFF -DTORVIK_BUILD_BENCH=OFF \
  -DTORVIK_REFERENCE_SERVER_PROGRAM="$server"
# Wine's prefixes (the usual one, and the UTF-8 system's the code-page tests
# use) are made while the build runs, not by the first tests.
build/windows/wine-run.sh --prefix-only &
prefix=$!
LANG=hi_IN.UTF-8 LC_ALL=hi_IN.UTF-8 TORVIK_WINEPREFIX="$root/build/windows/wineprefix-utf8" \
  build/windows/wine-run.sh --prefix-only &
prefix_utf8=$!
cmake --build build/windows -j "$jobs"
wait "$prefix" "$prefix_utf8"
# Under Wine most of a test's time is spent waiting (program starts, the
# dialog's real-time steps): twice as many at once as there are cores.
ctest --test-dir build/windows --output-on-failure -j "$((2 * jobs))" --timeout 600
