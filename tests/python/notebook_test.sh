#!/usr/bin/env bash
# Executes the worked notebook from a clean kernel in a folder of its own, as a reader would;
# any cell that raises fails the test. Its study runs with progress=True, so that the bar
# must draw in a real kernel (a text bar where tqdm's widget cannot be made) without stopping
# the executor, and its figure must appear under its cell as well as in deposition.png.
# usage: notebook_test.sh NOTEBOOK
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/"
cd "$work"
/usr/bin/python3 -m jupyter nbconvert --to notebook --execute \
  --ExecutePreprocessor.timeout=240 --ExecutePreprocessor.kernel_name=python3 \
  --output executed.ipynb "$(basename "$1")"
[ -s deposition.png ] || { echo "FAIL: the notebook drew no deposition.png" >&2; exit 1; }
/usr/bin/python3 - executed.ipynb <<'PY'
import json, sys
cells = json.load(open(sys.argv[1]))["cells"]
outputs = [o for c in cells if c["cell_type"] == "code" for o in c["outputs"]]
streams = "".join("".join(o["text"]) for o in outputs if o["output_type"] == "stream")
if "16000/16000" not in streams:
    sys.exit("FAIL: no progress bar that reached 16000/16000 in the cells' output")
if not any("image/png" in o.get("data", {}) for o in outputs):
    sys.exit("FAIL: no figure drawn under a cell")
PY
