#!/usr/bin/python3
"""Runs the model against laws it did not write and writes docs/validation.md with figures.

Called by tools/validation.sh, which builds the programs and says whether the runner has the
fast engine. Every run is seeded, so the same build regenerates the same report.

    validation.py BATCH STUDY REPO_ROOT FAST(0|1)
"""
import csv
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

BATCH, STUDY, ROOT, FAST = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "1"
DOC = os.path.join(ROOT, "docs", "validation.md")
FIGS = os.path.join(ROOT, "docs", "validation")
SEED = 1

# The model's constants (model/Constants.h): kT from 1.38e-23 J/K at 293 K, air at 1.81e-5 Pa·s.
KT = 1.38e-23 * 293
MU = 1.81e-5
LAMBDA_UM = 0.066
G = 9.81
DENSITY = 1000.0
H = 0.1            # dt / tau of the run's time step
RHO = 1 - H
BURN_IN = 100      # 10 tau: the velocity forgets the release at rest
WINDOW = 200       # 20 tau: the lag of the diffusion increments
STEPS = 100000     # the run's time limit in steps

DIAMETERS = ["0.01", "0.03", "0.1", "0.3", "1", "3", "10"]  # µm
PARTICLES = 16     # per diameter: about 8000 windows, D to about 2 %
MSD_DIAMETER = "1"
SETTLING_DIAMETER = "3"


def cc(d_um):
    """The model's slip correction (model/Particle.cpp), in its three diameter ranges."""
    if d_um >= 10:
        return 1.0
    if d_um > 0.1:
        return 1 + 2.52 * LAMBDA_UM / d_um
    return 1 + (LAMBDA_UM / d_um) * (2.34 + 1.05 * math.exp(-0.39 * d_um / LAMBDA_UM))


def cc_davies(d_um):
    """Davies (1945), as given in Hinds, Aerosol Technology, 2nd ed. (1999), eq. 3.20."""
    kn = 2 * LAMBDA_UM / d_um
    return 1 + kn * (1.257 + 0.400 * math.exp(-1.10 / kn))


def particle(d_um):
    d = float(d_um) * 1e-6
    c = cc(float(d_um))
    tau = c * d * d * DENSITY / (18 * MU)
    mass = DENSITY * math.pi * d ** 3 / 6
    return {"d": d, "tau": tau, "dt": tau * H, "mass": mass,
            "D": KT * c / (3 * math.pi * MU * d)}


def lag_time(p, lag):
    """The bracket of the scheme's mean square displacement, 2D·[t − τ·2ρ(1 − ρ^L)/(2 − h)]."""
    return lag * p["dt"] - p["tau"] * 2 * RHO * (1 - RHO ** lag) / (2 - H)


def run(args, cwd):
    os.makedirs(cwd, exist_ok=True)
    out = subprocess.run([BATCH] + args + ["--out", cwd], capture_output=True, text=True,
                         check=True)
    return out.stdout


def summary_numbers(text):
    """Summary lines 'name value [error]' as {name: [numbers]}."""
    found = {}
    for line in text.splitlines():
        parts = line.split()
        try:
            found[parts[0]] = [float(v) for v in parts[1:]]
        except (ValueError, IndexError):
            pass
    return found


def trajectories(folder):
    """Each particle's written positions (x, y) in m, from Output.plt and the fates' steps."""
    raw = np.fromfile(os.path.join(folder, "Output.plt"), dtype=np.uint8).reshape(-1, 48)
    x = raw[:, 0:23].copy().view("S23").ravel().astype(np.float64)
    y = raw[:, 23:46].copy().view("S23").ravel().astype(np.float64)
    steps = np.loadtxt(os.path.join(folder, "fates.csv"), delimiter=",", skiprows=1,
                       usecols=2, dtype=np.int64, ndmin=1)
    edges = np.concatenate([[0], np.cumsum(steps)])
    return [(x[a:b], y[a:b]) for a, b in zip(edges[:-1], edges[1:])]


def estimate(value_samples):
    v = np.asarray(value_samples, dtype=float)
    return v.mean(), v.std(ddof=1) / math.sqrt(len(v))


def diffusion_and_equipartition(paths, p):
    """D in x and y from disjoint 20 τ windows after 10 τ (increments about their mean, over
    the bracket above), and the mean u², v² with errors from 200-step block means."""
    inc = {"x": [], "y": []}
    blocks = {"x": [], "y": []}
    for xy in paths:
        for axis, r in zip("xy", xy):
            n = (len(r) - 1 - BURN_IN) // WINDOW
            if n < 1:
                continue
            ends = r[BURN_IN:BURN_IN + n * WINDOW + 1:WINDOW]
            inc[axis].append(np.diff(ends))
            vel = np.diff(r[BURN_IN:BURN_IN + n * WINDOW + 1]) / p["dt"]
            blocks[axis].append((vel ** 2).reshape(n, WINDOW).mean(axis=1))
    result = {}
    for axis in "xy":
        d = np.concatenate(inc[axis])
        d = d - d.mean()
        s2 = np.mean(d ** 2)
        se_s2 = math.sqrt((np.mean(d ** 4) - s2 ** 2) / len(d))
        bracket = 2 * lag_time(p, WINDOW)
        result["D" + axis] = (s2 / bracket, se_s2 / bracket)
        result["v2" + axis] = estimate(np.concatenate(blocks[axis]))
        result["windows"] = len(d)
    return result


def ratio_text(measured, se, theory):
    z = (measured - theory) / se if se > 0 else float("nan")
    return f"{measured / theory:.4f} ± {se / theory:.4f}", f"{z:+.2f}"


def pooled_lines(values, what):
    """The inverse-variance mean of the measured-to-theory ratios, and Σz² over them."""
    r = np.array([v[0] / th for v, th in values])
    se = np.array([v[1] / th for v, th in values])
    w = 1 / se ** 2
    mean, mean_se = np.sum(w * r) / np.sum(w), 1 / math.sqrt(np.sum(w))
    chi2 = float(np.sum(((r - 1) / se) ** 2))
    return ["", f"Pooled over the {len(r)} values: {what} / theory = {mean:.4f} ± "
            f"{mean_se:.4f} (z = {(mean - 1) / mean_se:+.2f}); Σz² = {chi2:.1f} for {len(r)} "
            f"values (expected {len(r)} ± {math.sqrt(2 * len(r)):.1f}); largest |z| "
            f"{np.max(np.abs((r - 1) / se)):.2f}.", ""]


def sci(v, se=None):
    return f"{v:.4g}" if se is None else f"{v:.4g} ± {se:.2g}"


def save(fig, name):
    fig.tight_layout()
    fig.savefig(os.path.join(FIGS, name), dpi=100)
    plt.close(fig)
    return f"validation/{name}"


def main():
    os.makedirs(FIGS, exist_ok=True)
    work = tempfile.mkdtemp(prefix="velmora-validation-")
    md = ["# Validation", "",
          "The model held against laws that nobody here wrote. Regenerated by "
          "`bash tools/validation.sh` (seeded runs of the exact engine; about a minute on two "
          "cores). Every number is given with its statistical error (one standard error) and "
          "z, the number of standard errors between it and the theory.", "",
          f"Model constants: kT = 1.38e-23 J/K × 293 K, μ = 1.81e-5 Pa·s, λ = {LAMBDA_UM} µm, "
          f"density {DENSITY:g} kg/m³, time step dt = τ/10 (h = dt/τ = {H}, ρ = 1 − h). "
          f"Diffusion and velocities are measured after the first 10 τ of each particle; D "
          f"from the variance of displacement increments over disjoint windows of 20 τ, about "
          f"their mean, divided by 2·[t − τ·2ρ(1 − ρ^L)/(2 − h)] (the scheme's mean square "
          f"displacement at L = 200 steps, 0.947 τ short of t).", ""]

    # Whether the runner measures diffusion itself (its summary's diffusion_x line).
    probe = run(["--velocity", "0", "--forces", "drag,brownian", "--particles", "1",
                 "--seed", str(SEED), "--no-trajectories"], os.path.join(work, "probe"))
    runner_diffusion = "diffusion_x" in summary_numbers(probe)

    # --- Diffusion, equipartition and the trajectories for the mean square displacement.
    study_dir = os.path.join(work, "study")
    os.makedirs(study_dir)
    subprocess.run([STUDY, "--engine", "exact", "--vary", "diameter=" + ",".join(DIAMETERS),
                    "--velocity", "0", "--forces", "drag,brownian", "--particles",
                    str(PARTICLES), "--seed", str(SEED), "--jobs", "0", "--out", study_dir],
                   capture_output=True, text=True, check=True)
    with open(os.path.join(study_dir, "study.csv"), newline="", encoding="utf-8") as f:
        study_rows = list(csv.DictReader(f))
    table = {name: [float(r[name]) if r[name] else math.nan for r in study_rows]
             for name in ("diffusion_x", "diffusion_x_se", "diffusion_y", "diffusion_y_se",
                          "diffusion_theory")}
    rows = []
    msd_paths = None
    for i, d_um in enumerate(DIAMETERS):
        p = particle(d_um)
        folder = os.path.join(work, "d" + d_um)
        # The scheme is scale-free: with one seed every diameter would repeat the same
        # dimensionless noise, so each diameter takes a seed of its own.
        run(["--velocity", "0", "--diameter", d_um, "--forces", "drag,brownian",
             "--particles", str(PARTICLES), "--seed", str(SEED + 1 + i), "--jobs", "0",
             "--fates", "fates.csv"], folder)
        paths = trajectories(folder)
        m = diffusion_and_equipartition(paths, p)
        if runner_diffusion and not math.isnan(float(table["diffusion_x"][i])):
            m["Dx"] = (float(table["diffusion_x"][i]), float(table["diffusion_x_se"][i]))
            m["Dy"] = (float(table["diffusion_y"][i]), float(table["diffusion_y_se"][i]))
        m["theory_table"] = float(table["diffusion_theory"][i])
        rows.append((d_um, p, m))
        if d_um == MSD_DIAMETER:
            msd_paths = paths
        shutil.rmtree(folder)

    source = ("study.csv of `velmora-study --engine exact` (the runner's own estimate)"
              if runner_diffusion else
              "the trajectories (Output.plt) of seeded exact runs: this runner does not yet "
              "print `diffusion_x D SE`, so study.csv's diffusion cells are empty")
    md += ["## Diffusion: Stokes–Einstein–Cunningham", "",
           f"Plate velocity 0, Drag + Brownian, {PARTICLES} particles of 100000 steps per "
           f"diameter, seeds {SEED + 1} to {SEED + len(DIAMETERS)} in order of diameter (with one "
           f"seed the scheme, being scale-free, would repeat the same dimensionless noise at "
           f"every diameter). D measured from {source}. Theory: D = kT·Cc/(3π·μ·d).", "",
           "| d (µm) | theory D (m²/s) | D x (m²/s) | ratio x | z x | D y (m²/s) | ratio y | z y |",
           "| --- | --- | --- | --- | --- | --- | --- | --- |"]
    for d_um, p, m in rows:
        rx, zx = ratio_text(*m["Dx"], p["D"])
        ry, zy = ratio_text(*m["Dy"], p["D"])
        md.append(f"| {d_um} | {sci(p['D'])} | {sci(*m['Dx'])} | {rx} | {zx} | "
                  f"{sci(*m['Dy'])} | {ry} | {zy} |")
    md += pooled_lines([(m["D" + a], p["D"]) for _, p, m in rows for a in "xy"], "D")
    worst = max(abs(m["theory_table"] / p["D"] - 1) for _, p, m in rows)
    md += ["", f"The theory column agrees with study.csv's `diffusion_theory` to "
           f"{worst:.1e} (relative).", ""]

    d_axis = np.array([float(r[0]) for r in rows])
    fig, (ax, ax2) = plt.subplots(2, 1, figsize=(7, 7), sharex=True,
                                  gridspec_kw={"height_ratios": [2, 1]})
    fine = np.logspace(-2, 1, 400)
    ax.plot(fine, [particle(v)["D"] for v in fine], "k-", lw=1,
            label="kT·Cc/(3π·μ·d), the model's Cc")
    for axis, mk, off in (("x", "o", 0.97), ("y", "s", 1.03)):
        val = np.array([m["D" + axis][0] for _, _, m in rows])
        se = np.array([m["D" + axis][1] for _, _, m in rows])
        ax.errorbar(d_axis * off, val, yerr=2 * se, fmt=mk, ms=4, capsize=2,
                    label=f"measured D {axis} (±2 SE)")
        theory = np.array([p["D"] for _, p, _ in rows])
        ax2.errorbar(d_axis * off, val / theory, yerr=2 * se / theory, fmt=mk, ms=4,
                     capsize=2, label=f"{axis}")
    ax.set(xscale="log", yscale="log", ylabel="D (m²/s)",
           title=f"Diffusion, Drag + Brownian, {PARTICLES} particles per diameter, "
                 f"seeds {SEED + 1}–{SEED + len(DIAMETERS)}")
    ax.legend()
    ax2.axhline(1, color="k", lw=1)
    ax2.set(xscale="log", xlabel="diameter d (µm)", ylabel="measured / theory")
    ax2.legend(ncol=2)
    md += [f"![Diffusion]({save(fig, 'diffusion.png')})", ""]

    # --- Mean square displacement.
    p = particle(MSD_DIAMETER)
    lags = np.unique(np.logspace(0, math.log10(5000), 40).astype(int))
    per = []  # one MSD curve per particle and axis
    for xy in msd_paths:
        for r in xy:
            r = r[BURN_IN:]
            per.append([np.mean((r[L:] - r[:-L]) ** 2) for L in lags])
    per = np.array(per)
    msd = per.mean(axis=0)
    msd_se = per.std(axis=0, ddof=1) / math.sqrt(len(per))
    t = lags * p["dt"]
    discrete = 2 * p["D"] * np.array([lag_time(p, L) for L in lags])
    of = 2 * p["D"] * (t - p["tau"] * (1 - np.exp(-t / p["tau"])))
    fig, (ax, ax2) = plt.subplots(2, 1, figsize=(7, 7), sharex=True,
                                  gridspec_kw={"height_ratios": [2, 1]})
    ax.errorbar(t, msd, yerr=2 * msd_se, fmt="o", ms=3, capsize=2,
                label="measured, x and y (±2 SE)")
    ax.plot(t, discrete, "k-", lw=1, label="the scheme's discrete Langevin law")
    ax.plot(t, of, "r--", lw=1, label="Ornstein–Fürth (continuous)")
    ax.plot(t, 2 * p["D"] * t, ":", color="gray", lw=1, label="2D·t")
    ax.set(xscale="log", yscale="log", ylabel="MSD per axis (m²)",
           title=f"Mean square displacement, d = {MSD_DIAMETER} µm, "
                 f"{len(msd_paths)} particles, seed {SEED + 1 + DIAMETERS.index(MSD_DIAMETER)}")
    ax.legend()
    ax2.errorbar(t, msd / discrete, yerr=2 * msd_se / discrete, fmt="o", ms=3, capsize=2,
                 label="measured / discrete law")
    ax2.plot(t, of / discrete, "r--", lw=1, label="Ornstein–Fürth / discrete law")
    ax2.axhline(1, color="k", lw=1)
    ax2.set(xscale="log", xlabel="lag t (s)", ylabel="ratio")
    ax2.legend()
    md += ["## Mean square displacement", "",
           f"d = {MSD_DIAMETER} µm (τ = {p['tau']:.4g} s), the same runs as above, all "
           f"start points after 10 τ, x and y pooled; errors from the spread between "
           f"particles. Theory: the scheme's MSD(L) = 2D[t − τ·2ρ(1 − ρ^L)/(2 − h)], with "
           f"the continuous Ornstein–Fürth 2D[t − τ(1 − e^(−t/τ))] beside it.", "",
           "| lag (steps) | t/τ | measured MSD (m²) | discrete law | ratio | z | "
           "Ornstein–Fürth / discrete |", "| --- | --- | --- | --- | --- | --- | --- |"]
    for k in [0, np.searchsorted(lags, 10), np.searchsorted(lags, 100),
              np.searchsorted(lags, 1000), len(lags) - 1]:
        r, z = ratio_text(msd[k], msd_se[k], discrete[k])
        md.append(f"| {lags[k]} | {t[k] / p['tau']:.4g} | {sci(msd[k], msd_se[k])} | "
                  f"{sci(discrete[k])} | {r} | {z} | {of[k] / discrete[k]:.4f} |")
    zs = (msd - discrete) / msd_se
    md += ["", f"Over all {len(lags)} lags from 1 to {lags[-1]} steps: largest |z| "
           f"{np.max(np.abs(zs)):.2f} (the lags share their particles, so they are not "
           f"independent). At one step the discrete law is {discrete[0] / of[0]:.3f} times "
           f"the continuous curve; they meet in the diffusive regime.", "",
           f"![Mean square displacement]({save(fig, 'msd.png')})", ""]

    # --- Equipartition.
    md += ["## Equipartition", "",
           "Mean u² and v², the velocities being the written positions' differences over dt, "
           "after the first 10 τ; errors from means over blocks of 200 steps. Theory: "
           "kT/m·2/(2 − h), the scheme's stationary variance (kT/m for h → 0).", "",
           "| d (µm) | kT/m·2/(2−h) (m²/s²) | mean u² | ratio | z | mean v² | ratio | z |",
           "| --- | --- | --- | --- | --- | --- | --- | --- |"]
    fig, ax = plt.subplots(figsize=(7, 4.5))
    for axis, mk, off in (("x", "o", 0.97), ("y", "s", 1.03)):
        val = np.array([m["v2" + axis][0] for _, _, m in rows])
        se = np.array([m["v2" + axis][1] for _, _, m in rows])
        theory = np.array([KT / p["mass"] * 2 / (2 - H) for _, p, _ in rows])
        ax.errorbar(d_axis * off, val / theory, yerr=2 * se / theory, fmt=mk, ms=4, capsize=2,
                    label=("mean u²" if axis == "x" else "mean v²") + " / theory (±2 SE)")
    ax.axhline(1, color="k", lw=1, label="kT/m·2/(2 − h)")
    ax.axhline((2 - H) / 2, color="r", ls="--", lw=1, label="kT/m (without the scheme's factor)")
    ax.set(xscale="log", xlabel="diameter d (µm)", ylabel="measured / (kT/m·2/(2 − h))",
           title=f"Equipartition, Drag + Brownian, {PARTICLES} particles per diameter, "
                 f"seeds {SEED + 1}–{SEED + len(DIAMETERS)}")
    ax.set_ylim(0.93, 1.02)
    ax.legend(fontsize=8, loc="center")
    for d_um, p, m in rows:
        th = KT / p["mass"] * 2 / (2 - H)
        ru, zu = ratio_text(*m["v2x"], th)
        rv, zv = ratio_text(*m["v2y"], th)
        md.append(f"| {d_um} | {sci(th)} | {sci(*m['v2x'])} | {ru} | {zu} | "
                  f"{sci(*m['v2y'])} | {rv} | {zv} |")
    md += pooled_lines([(m["v2" + a], KT / p["mass"] * 2 / (2 - H)) for _, p, m in rows
                        for a in "xy"], "mean u² and v²")
    md += [f"![Equipartition]({save(fig, 'equipartition.png')})", ""]

    # --- Settling.
    p = particle(SETTLING_DIAMETER)
    folder = os.path.join(work, "settle")
    run(["--velocity", "0", "--diameter", SETTLING_DIAMETER, "--forces", "gravity,drag",
         "--particles", "1", "--seed", str(SEED), "--fates", "fates.csv"], folder)
    (_, y), = trajectories(folder)
    v_end = (y[-1] - y[-2]) / p["dt"]
    folder_b = os.path.join(work, "settle-brownian")
    run(["--velocity", "0", "--diameter", SETTLING_DIAMETER, "--forces",
         "gravity,drag,brownian", "--particles", str(PARTICLES), "--seed", str(SEED),
         "--jobs", "0", "--fates", "fates.csv"], folder_b)
    paths = trajectories(folder_b)
    incs = np.concatenate([np.diff(yy[BURN_IN::WINDOW]) for _, yy in paths])
    drift, drift_se = estimate(incs / (WINDOW * p["dt"]))
    n = min(len(yy) for _, yy in paths)
    disp = np.array([yy[:n] - yy[0] for _, yy in paths])
    tt = np.arange(n) * p["dt"]
    mean_disp = disp.mean(axis=0)
    se_disp = disp.std(axis=0, ddof=1) / math.sqrt(len(disp))
    law = -p["tau"] * G * (tt - p["tau"] * (1 - np.exp(-tt / p["tau"])))
    rt, zt = ratio_text(-drift, drift_se, p["tau"] * G)
    rf, zf = ratio_text(-mean_disp[-1], se_disp[-1], -law[-1])
    md += ["## Settling", "",
           f"d = {SETTLING_DIAMETER} µm, plate velocity 0 (τ = {p['tau']:.4g} s, "
           f"τ·g = {p['tau'] * G:.5g} m/s).", "",
           f"- Gravity + Drag, one particle: the velocity of its last written step is "
           f"{-v_end:.8g} m/s downwards, {-v_end / (p['tau'] * G):.8f} times τ·g (no noise, "
           f"so no statistical error: the difference is rounding).",
           f"- Gravity + Drag + Brownian, {PARTICLES} particles: the mean drift from the "
           f"20 τ windows after 10 τ is {sci(-drift, drift_se)} m/s downwards, ratio to τ·g "
           f"{rt}, z = {zt}. The mean displacement after {n} steps ({tt[-1]:.4g} s) is "
           f"{sci(mean_disp[-1], se_disp[-1])} m against −τ·g·[t − τ(1 − e^(−t/τ))] = "
           f"{law[-1]:.5g} m: ratio {rf}, z = {zf}.", ""]
    fig, (ax, ax2) = plt.subplots(2, 1, figsize=(7, 6.5), sharex=True,
                                  gridspec_kw={"height_ratios": [2, 1]})
    step = max(1, n // 400)
    ax.plot(tt[::step], mean_disp[::step], "b-", lw=1, label="mean y − y0, Brownian on")
    ax.fill_between(tt[::step], (mean_disp - 2 * se_disp)[::step],
                    (mean_disp + 2 * se_disp)[::step], color="b", alpha=0.25, label="±2 SE")
    ax.plot(tt[::step], law[::step], "k--", lw=1, label="−τ·g·t (with the start from rest)")
    ax.set(ylabel="y − y0 (m)",
           title=f"Settling, d = {SETTLING_DIAMETER} µm, Gravity + Drag + Brownian, "
                 f"{PARTICLES} particles, seed {SEED}")
    ax.legend()
    ax2.plot(tt[::step], (mean_disp - law)[::step] / (2 * np.maximum(se_disp[::step], 1e-300)),
             "b-", lw=1)
    ax2.axhline(1, color="gray", ls=":")
    ax2.axhline(-1, color="gray", ls=":")
    ax2.set(xlabel="t (s)", ylabel="(mean − law) / 2 SE")
    md += [f"![Settling]({save(fig, 'settling.png')})", ""]

    # --- Slip correction.
    fine = np.logspace(-3, math.log10(20), 800)
    model = np.array([cc(v) for v in fine])
    davies = np.array([cc_davies(v) for v in fine])
    rel = model / davies - 1
    fig, (ax, ax2) = plt.subplots(2, 1, figsize=(7, 7), sharex=True,
                                  gridspec_kw={"height_ratios": [2, 1]})
    ax.plot(fine, model, "b-", lw=1.2, label="the model's Cc")
    ax.plot(fine, davies, "k--", lw=1, label="Davies (1945), λ = 0.066 µm")
    ax.set(xscale="log", yscale="log", ylabel="slip correction Cc",
           title="Slip correction: the model against Davies (1945)")
    ax.legend()
    ax2.plot(fine, 100 * rel, "b-", lw=1)
    ax2.axhline(0, color="k", lw=0.8)
    ax2.set(xscale="log", xlabel="diameter d (µm)", ylabel="model / Davies − 1 (%)")
    low, mid = fine <= 0.1, (fine > 0.1) & (fine < 10)
    k_low = np.argmax(np.abs(rel[low]))
    k_mid = np.argmax(np.abs(rel[mid]))
    md += ["## Slip correction", "",
           "The model's Cc (three ranges of d: ≤ 0.1 µm "
           "1 + (λ/d)(2.34 + 1.05·e^(−0.39·d/λ)); 0.1–10 µm 1 + 2.52·λ/d; ≥ 10 µm 1) beside "
           "the correlation of Davies (1945), Cc = 1 + Kn(1.257 + 0.400·e^(−1.10/Kn)) with "
           "Kn = 2λ/d and λ = 0.066 µm, as given in Hinds, *Aerosol Technology*, 2nd ed. "
           "(1999), eq. 3.20. A note for users, not a change to the model.", "",
           "| d (µm) | model Cc | Davies Cc | model / Davies − 1 |", "| --- | --- | --- | --- |"]
    for v in [0.001, 0.01, 0.03, 0.1, 0.1000001, 0.3, 1, 3, 9.999999, 10]:
        md.append(f"| {v:g}{' (just above)' if v == 0.1000001 else ''}"
                  f"{' (just below)' if v == 9.999999 else ''} | {cc(v):.4f} | "
                  f"{cc_davies(v):.4f} | {100 * (cc(v) / cc_davies(v) - 1):+.2f} % |")
    jump01 = cc(0.1) / cc(0.1000001) - 1
    jump10 = cc(9.999999) - 1
    md += ["",
           f"- At and below 0.1 µm the model's form gives up to "
           f"{100 * rel[low][k_low]:+.1f} % (at {fine[low][k_low]:.3g} µm); in the free "
           f"molecular limit its coefficient 2.34 + 1.05 = 3.39 on λ/d against Davies' "
           f"2·(1.257 + 0.400) = 3.314, {100 * (3.39 / 3.314 - 1):+.1f} %.",
           f"- From 0.1 to 10 µm the model's 1 + 2.52·λ/d leaves out the exponential term "
           f"and differs by up to {100 * rel[mid][k_mid]:+.1f} % (at "
           f"{fine[mid][k_mid]:.3g} µm, just above 0.1 µm), falling below 0.1 % above "
           f"about {fine[mid][np.argmax(np.abs(rel[mid]) < 1e-3)]:.2g} µm.",
           f"- The model's Cc jumps at 0.1 µm: {cc(0.1):.4f} at 0.1 µm (lowest range) and "
           f"{cc(0.1000001):.4f} just above, {100 * jump01:.1f} % lower. Diffusion and τ "
           f"jump with it, so studies across 0.1 µm show a step that the physics has not.",
           f"- At 10 µm it steps from {cc(9.999999):.4f} to 1 ({100 * jump10:.1f} %); Davies "
           f"gives {cc_davies(10):.4f} there.", "",
           f"![Slip correction]({save(fig, 'slip-correction.png')})", ""]

    # --- The two engines.
    md += ["## The two engines", ""]
    if not FAST:
        md += ["Left out: this build's `velmora-batch --engine fast --no-trajectories` does not "
               "run, so there is no fast engine to compare. `bash tools/validation.sh` adds this "
               "section by itself once it runs.", ""]
    else:
        md += engines_section(work)

    with open(DOC, "w", encoding="utf-8") as f:
        f.write("\n".join(md))
    shutil.rmtree(work)


def engines_section(work):
    """Fates, diffusion and equipartition from both engines' summaries on the same inputs."""
    out = ["Both engines on the same inputs and seed, with `--no-trajectories`; the difference "
           "over its combined standard error is z.", "",
           "| quantity | exact | fast | z (fast − exact) |", "| --- | --- | --- | --- |"]
    fates = ["--init-position", "0.0001", "--velocity", "5", "--diameter", "0.5",
             "--particles", "400"]
    cases = [("fates, ratio 0.0001, velocity 5, d = 0.5 µm, 400 particles", fates)]
    for d_um in ("0.05", "1"):
        cases.append((f"velocity 0, Drag + Brownian, d = {d_um} µm, 40 particles",
                      ["--velocity", "0", "--forces", "drag,brownian", "--diameter", d_um,
                       "--particles", "40"]))
    for label, args in cases:
        got = {}
        for engine in ("exact", "fast"):
            text = run(args + ["--engine", engine, "--no-trajectories", "--seed", str(SEED),
                               "--jobs", "0"], os.path.join(work, "engine-" + engine))
            got[engine] = summary_numbers(text)
        out.append(f"| **{label}** | | | |")
        for name, values in got["exact"].items():
            fast = got["fast"].get(name)
            if fast is None or len(values) < 2 or name in ("fate", "particles"):
                continue
            # A fate's line is count, fraction, standard error; the others value, error.
            exact_v, exact_se = values[-2], values[-1]
            fast_v, fast_se = fast[-2], fast[-1]
            if not re.search(r"plate|limit|diffusion|u_square|v_square", name):
                continue
            combined = math.hypot(exact_se, fast_se)
            z = (fast_v - exact_v) / combined if combined > 0 else float("nan")
            out.append(f"| {name} | {sci(exact_v, exact_se)} | {sci(fast_v, fast_se)} | "
                       f"{z:+.2f} |")
    out.append("")
    return out


if __name__ == "__main__":
    main()
