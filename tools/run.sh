#!/usr/bin/env bash
# Installs what is needed, builds (Release, -O2) and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
velmora_install program
# The tests and benchmarks are left out, so their packages are not needed here.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF
cmake --build build -j"$(nproc)" --target velmora velmora-batch
exec ./build/velmora "$@"
