#!/usr/bin/env bash
# Executes the worked notebook from a clean kernel in a folder of its own, as a reader would;
# any cell that raises fails the test. usage: notebook_test.sh NOTEBOOK
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/"
cd "$work"
/usr/bin/python3 -m jupyter nbconvert --to notebook --execute \
  --ExecutePreprocessor.timeout=240 --ExecutePreprocessor.kernel_name=python3 \
  --output executed.ipynb "$(basename "$1")"
[ -s deposition.png ] || { echo "FAIL: the notebook drew no deposition.png" >&2; exit 1; }
