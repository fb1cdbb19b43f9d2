#!/usr/bin/python3
"""The Python module's overhead against the runner on the same ensemble.

Times velmora.run(...) (fates as arrays, nothing written) against
`velmora-batch --engine fast --no-trajectories --fates FILE` on 10^6 quickly settling
particles (--seed 1 --jobs 1), alternating the two, and prints the medians and their ratio.

usage: PYTHONPATH=build/python /usr/bin/python3 bench/python_overhead.py [BUILD_DIR] [--runs N]
       [--particles N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build")
parser.add_argument("--runs", type=int, default=5)
parser.add_argument("--particles", type=int, default=1_000_000)
args = parser.parse_args()
sys.path.insert(0, os.path.join(args.build, "python"))
import velmora  # noqa: E402

# Particles that leave within some 160 steps: released 1 µm over the lower plate, 5 µm
# spheres, the plate at 100 m/s.
INPUTS = dict(init_position=0.0001, diameter=5, velocity=100)
batch = os.path.abspath(os.path.join(args.build, "velmora-batch"))
command = [batch, "--engine", "fast", "--no-trajectories", "--seed", "1", "--jobs", "1",
           "--particles", str(args.particles), "--fates", "fates.csv"]
for key, value in INPUTS.items():
    command += ["--" + key.replace("_", "-"), str(value)]

module_times, runner_times = [], []
with tempfile.TemporaryDirectory() as folder:
    for _ in range(args.runs):
        start = time.perf_counter()
        subprocess.run(command, cwd=folder, check=True, stdout=subprocess.DEVNULL)
        runner_times.append(time.perf_counter() - start)
        start = time.perf_counter()
        result = velmora.run(particles=args.particles, seed=1, engine="fast", jobs=1, **INPUTS)
        module_times.append(time.perf_counter() - start)
        assert result.summary["particles"] == args.particles
        del result

runner = statistics.median(runner_times)
module = statistics.median(module_times)
print("particles           {}".format(args.particles))
print("velmora-batch       {:.3f} s (median of {})".format(runner, args.runs))
print("velmora.run         {:.3f} s (median of {})".format(module, args.runs))
print("module / runner     {:.3f}".format(module / runner))
