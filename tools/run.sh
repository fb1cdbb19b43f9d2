#!/usr/bin/env bash
# Installs what is needed, builds (Release, -O2) and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
velmora_install program
# The tests and benchmarks are left out, so their packages are not needed here.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF
# The Python module too, so that PYTHONPATH=build/python finds `import velmora` (unless the
# build was configured with -DVELMORA_PYTHON=OFF).
targets=(velmora velmora-batch)
grep -q '^VELMORA_PYTHON:BOOL=ON$' build/CMakeCache.txt && targets+=(velmora-python)
cmake --build build -j"$(nproc)" --target "${targets[@]}"
exec ./build/velmora "$@"
