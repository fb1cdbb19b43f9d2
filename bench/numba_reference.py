#!/usr/bin/python3
"""The second peer of the fast engine: the same model as a compiled particle loop with numba.

The workload, inputs and options of bench/numpy_reference.py (drag with slip correction,
Brownian excitation and gravity on 1 µm particles of 1000 kg/m^3, plate velocity 0, released
at half the gap, the model's time step and its semi-implicit step, the same four exit tests),
written as a performance-minded researcher writes it for numba: one loop over the particles,
an inner loop over the steps that stops at the particle's exit, every value a float64 scalar,
the model's Brownian pair from one Box–Muller transform of two of numba's uniform numbers
per step (faster than two calls of np.random.standard_normal, which spends a logarithm
and a square root on each number), @njit(fastmath=False) so that the compiler keeps IEEE
arithmetic, as the fast engine does. Compilation is left out of the timing by a warm-up call
on a few particles; the time is CPU seconds of this process on one thread, best of three.

Prints, e.g.
    numba  20000 particles x 500 steps  0.331 s  30.2 M particle-steps/s

Usage: bench/numba_reference.py [--particles N] [--steps S] [--repeat R]
"""
import argparse
import math
import os
import time

# numba's loops here are serial; this keeps any thread pool from waking up.
for name in ("NUMBA_NUM_THREADS", "OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(name, "1")

import numpy as np  # noqa: E402
from numba import njit  # noqa: E402

GAP = 0.01                # m
X_LIMIT = 7.5e-6          # m
GRAVITY = 9.81            # m/s^2
MEAN_FREE_PATH = 0.066    # µm
BROWNIAN_ENERGY = 8.0868e-21  # J, 2 kT at 293 K
RELAXATION_DIVISOR = 3.258e-4  # kg/(m s), 18 times the viscosity of air
STEP_DIVISOR = 0.003258
TWO_PI = 2.0 * math.pi


def slip_correction(d_um):
    if d_um >= 10:
        return 1.0
    if d_um > 0.1:
        return 1 + 2.52 * MEAN_FREE_PATH / d_um
    return 1 + MEAN_FREE_PATH / d_um * (2.34 + 1.05 * math.exp(-0.39 * d_um / MEAN_FREE_PATH))


@njit(fastmath=False, cache=False)
def seed_generator(seed):
    np.random.seed(seed)


@njit(fastmath=False, cache=False)
def advance(x, y, u, v, t, steps, shear, h, amplitude_dt, gravity_dt, dt, t_max):
    """Every particle through up to `steps` steps, in place; returns the number still inside."""
    inside = 0
    for i in range(x.shape[0]):
        xi, yi, ui, vi, ti = x[i], y[i], u[i], v[i], t[i]
        alive = yi > 0.0 and yi < GAP and ti < t_max and xi < X_LIMIT
        for _ in range(steps):
            if not alive:
                break
            # a·dt = (Uf - u)·h + A·dt·eta_x along x, (-v)·h - g·dt + A·dt·eta_y along y
            # The model's Brownian pair: one basic Box–Muller transform per step.
            radius = math.sqrt(-2.0 * math.log(1.0 - np.random.random()))
            angle = TWO_PI * np.random.random()
            eta_x = radius * math.cos(angle)
            eta_y = radius * math.sin(angle)
            ui += (yi * shear - ui) * h + amplitude_dt * eta_x
            vi += -vi * h - gravity_dt + amplitude_dt * eta_y
            xi += ui * dt
            yi += vi * dt
            ti += dt
            alive = yi > 0.0 and yi < GAP and ti < t_max and xi < X_LIMIT
        x[i], y[i], u[i], v[i], t[i] = xi, yi, ui, vi, ti
        if alive:
            inside += 1
    return inside


def run(particles, steps, seed=1, diameter_um=1.0, density=1000.0, velocity=0.0, ratio=0.5):
    d = diameter_um * 1e-6
    cc = slip_correction(diameter_um)
    tau = cc * d * d * density / RELAXATION_DIVISOR
    dt = cc * d * d * density / STEP_DIVISOR
    t_max = dt * 100000
    s0 = BROWNIAN_ENERGY / (math.pi * tau * (math.pi * density * d**3 / 6))
    amplitude_dt = math.sqrt(math.pi * s0 / dt) * dt   # velocity kick per unit normal
    shear = velocity / GAP

    seed_generator(seed)
    x = np.zeros(particles)
    y = np.full(particles, ratio * GAP)
    u = np.zeros(particles)
    v = np.zeros(particles)
    t = np.zeros(particles)
    h = dt / tau

    start = time.process_time()
    inside = advance(x, y, u, v, t, steps, shear, h, amplitude_dt, GRAVITY * dt, dt, t_max)
    elapsed = time.process_time() - start
    return elapsed, inside


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--particles", type=int, default=20000)
    parser.add_argument("--steps", type=int, default=500)
    parser.add_argument("--repeat", type=int, default=3, help="best of R runs")
    args = parser.parse_args()
    run(10, 10)  # compiles the loop, outside the timing
    best = min(run(args.particles, args.steps)[0] for _ in range(args.repeat))
    rate = args.particles * args.steps / best
    print(f"numba  {args.particles} particles x {args.steps} steps  {best:.3f} s  "
          f"{rate / 1e6:.1f} M particle-steps/s")


if __name__ == "__main__":
    main()
