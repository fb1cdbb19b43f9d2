#!/usr/bin/python3
"""The peer reference for the fast engine: the script a researcher would write with numpy.

Drag with slip correction, Brownian excitation and gravity on 1 µm particles of 1000 kg/m^3
in the plane shear flow, plate velocity 0 (so that every particle is still in the gap after
500 steps and each step is real work), released at half the gap, with the model's time step
(a tenth of the relaxation time) and its semi-implicit step: velocity first, then position.
Ended particles are frozen by the same four exit tests as the engine's. float64 throughout,
one core, in-place array operations and numpy's own normal generator.

Prints the particle-steps per second of the time loop in CPU seconds of this process (on
one thread the same as wall seconds on an idle machine, and less disturbed on a busy one),
the best of three runs, e.g.
    numpy  20000 particles x 500 steps  0.372 s  26.9 M particle-steps/s

Usage: bench/numpy_reference.py [--particles N] [--steps S] [--repeat R]
"""
import argparse
import math
import os
import time

# Element-wise numpy runs on one thread anyway; this keeps any BLAS pool from waking up.
for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(name, "1")

import numpy as np  # noqa: E402

GAP = 0.01                # m
X_LIMIT = 7.5e-6          # m
GRAVITY = 9.81            # m/s^2
MEAN_FREE_PATH = 0.066    # µm
BROWNIAN_ENERGY = 8.0868e-21  # J, 2 kT at 293 K
RELAXATION_DIVISOR = 3.258e-4  # kg/(m s), 18 times the viscosity of air
STEP_DIVISOR = 0.003258


def slip_correction(d_um):
    if d_um >= 10:
        return 1.0
    if d_um > 0.1:
        return 1 + 2.52 * MEAN_FREE_PATH / d_um
    return 1 + MEAN_FREE_PATH / d_um * (2.34 + 1.05 * math.exp(-0.39 * d_um / MEAN_FREE_PATH))


def run(particles, steps, seed=1, diameter_um=1.0, density=1000.0, velocity=0.0, ratio=0.5):
    d = diameter_um * 1e-6
    cc = slip_correction(diameter_um)
    tau = cc * d * d * density / RELAXATION_DIVISOR
    dt = cc * d * d * density / STEP_DIVISOR
    t_max = dt * 100000
    s0 = BROWNIAN_ENERGY / (math.pi * tau * (math.pi * density * d**3 / 6))
    amplitude_dt = math.sqrt(math.pi * s0 / dt) * dt   # velocity kick per unit normal
    shear = velocity / GAP

    rng = np.random.default_rng(seed)
    x = np.zeros(particles)
    y = np.full(particles, ratio * GAP)
    u = np.zeros(particles)
    v = np.zeros(particles)
    t = np.zeros(particles)
    alive = np.ones(particles, dtype=bool)
    eta = np.empty((2, particles))
    ax = np.empty(particles)
    ay = np.empty(particles)
    h = dt / tau

    start = time.process_time()
    for _ in range(steps):
        rng.standard_normal(out=eta)
        # a·dt = (Uf - u)·h + A·dt·eta_x along x, (-v)·h - g·dt + A·dt·eta_y along y
        np.multiply(y, shear, out=ax)
        ax -= u
        ax *= h
        ax += amplitude_dt * eta[0]
        np.multiply(v, -h, out=ay)
        ay -= GRAVITY * dt
        ay += amplitude_dt * eta[1]
        # Ended particles stay where they ended.
        ax *= alive
        ay *= alive
        u += ax
        v += ay
        x += u * dt * alive
        y += v * dt * alive
        t += dt * alive
        alive &= (y > 0) & (y < GAP) & (t < t_max) & (x < X_LIMIT)
    elapsed = time.process_time() - start
    return elapsed, int(alive.sum())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--particles", type=int, default=20000)
    parser.add_argument("--steps", type=int, default=500)
    parser.add_argument("--repeat", type=int, default=3, help="best of R runs")
    args = parser.parse_args()
    best = min(run(args.particles, args.steps)[0] for _ in range(args.repeat))
    rate = args.particles * args.steps / best
    print(f"numpy  {args.particles} particles x {args.steps} steps  {best:.3f} s  "
          f"{rate / 1e6:.1f} M particle-steps/s")


if __name__ == "__main__":
    main()
