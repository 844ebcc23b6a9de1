#!/usr/bin/env bash
# Builds in Release with assertions on, on all cores, into ./build: every target, or only
# the targets named (scripts/build.sh qirnsrv builds the server program alone).
set -euo pipefail
cd "$(dirname "$0")/.."
"$(pwd)/scripts/deps.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ "$#" -gt 0 ]; then
  cmake --build build -j"$(nproc)" --target "$@"
else
  cmake --build build -j"$(nproc)"
fi
