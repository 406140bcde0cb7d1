#!/usr/bin/env bash
# Builds the release programs and the Debian package build/release/torvik-update-tool_*.deb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTORVIK_BUILD_TESTS=OFF -DTORVIK_BUILD_BENCH=OFF "$@"
cmake --build build/release -j "$(nproc)"
(cd build/release && cpack -G DEB >/dev/null)
ls build/release/torvik-update-tool_*.deb
