#!/usr/bin/env bash
# Regenerates docs/validation.md and its figures in docs/validation/: builds the runner and the
# study tool (Release), then runs the seeded checks with tools/validation.py. About a minute on
# two cores.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target velmora-batch velmora-study >/dev/null

# The comparison of the two engines needs a runner with the fast engine: try one particle.
fast=0
probe=$(mktemp -d)
if build/velmora-batch --engine fast --no-trajectories --particles 1 --seed 1 \
    --out "$probe" >/dev/null 2>&1; then
  fast=1
fi
rm -rf "$probe"

# Debian's python3 has matplotlib (tools/deps.sh); the python3 on PATH may be another one.
/usr/bin/python3 tools/validation.py build/velmora-batch build/velmora-study "$PWD" "$fast"
echo "wrote docs/validation.md and docs/validation/"
