#!/usr/bin/env bash
# Installs what is missing, builds Pixharbor and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXHARBOR_BUILD_TESTS=OFF -DPIXHARBOR_BUILD_BENCH=OFF
cmake --build build
exec build/bin/pixharbor
