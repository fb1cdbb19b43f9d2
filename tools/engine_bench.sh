#!/usr/bin/env bash
# The fast engine against its peers on this machine, side by side in one run:
#   - the SIMD targets the fast engine can use (the first, marked "chosen", is the one a run
#     takes), their particle-steps per second on one core, and the cost of the diffusion
#     statistics (velmora_bench);
#   - the fast engine on one core, timed as a whole velmora-batch process (--no-trajectories
#     --fates FILE, user + system CPU seconds), against its two peers in particle-steps per
#     CPU second: bench/numpy_reference.py (the vectorised numpy script) and
#     bench/numba_reference.py (the same model as a compiled numba particle loop); first on
#     the target a run chooses, then with VELMORA_SIMD=avx2, the target most laptops have
#     (targets: 6 times the numba loop on the chosen target, 4 times with avx2);
#   - the fast engine against the exact engine, both with --no-trajectories, on one core
#     (target: at least 30 times);
#   - the fast engine with --jobs 2 against --jobs 1, in wall seconds (target: at least 1.8);
#   - the fast engine's peak memory at 10^3 and 10^6 particles on two threads, with the
#     fates file written (it holds batches, not particles, and streams the rows).
#   bash tools/engine_bench.sh        (about two minutes; needs /usr/bin/time, numpy, numba)
# It installs Debian's python3-numba with apt-get (through sudo where not root) if it is
# missing; nothing else here needs it. The particles of the speed runs are those of the
# scripts: 1 µm, 1000 kg/m^3, drag, Brownian motion and gravity, plate at rest, so each
# takes its 100001 steps. The memory runs release 5 µm particles a micrometre above the
# lower plate, where they settle within some 200 steps. Each speed is the best of three
# runs. Nothing here runs in CI.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_BUILD:-$root/build}"
if [ ! -x "$build/velmora-batch" ] || [ ! -x "$build/velmora_bench" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j"$(nproc)" --target velmora-batch velmora_bench
fi
batch="$build/velmora-batch"
# Debian's interpreter, which has python3-numpy; a python3 earlier on PATH may not.
python=/usr/bin/python3
if ! "$python" -c 'import numba' 2>/dev/null; then
  echo "python3-numba is missing: installing it with apt-get"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y python3-numba >/dev/null
fi
work="$(mktemp -d /tmp/velmora-engine-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# run ARGS...: one run of the runner; sets wall, cpu (user + system, s), rss (KB) and
# steps (the summary's steps written).
run() {
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$batch" "$@" --out "$work" >"$work/summary"
  read -r wall user system rss <"$work/time"
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
  steps=$(awk '$1 == "steps" && $2 == "written" { print $3 }' "$work/summary")
}

# best ARGS...: the best of three runs, by CPU seconds; sets the same as run.
best() {
  local bestCpu="" bestWall=""
  for _ in 1 2 3; do
    run "$@"
    if [ -z "$bestCpu" ] || awk -v a="$cpu" -v b="$bestCpu" 'BEGIN { exit !(a < b) }'; then
      bestCpu=$cpu
    fi
    if [ -z "$bestWall" ] || awk -v a="$wall" -v b="$bestWall" 'BEGIN { exit !(a < b) }'; then
      bestWall=$wall
    fi
  done
  cpu=$bestCpu
  wall=$bestWall
}

rate() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.1f", n / t / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

still=(--velocity 0 --seed 1 --no-trajectories)

echo "SIMD targets, one core (velmora_bench; the label is the target that ran):"
"$build/velmora_bench" --benchmark_filter='FastEngineStillPlate' --benchmark_min_time=0.3 \
    2>/dev/null | awk '/^BM_/ { printf "  %-40s %s %s\n", $1, $(NF-1), $NF }'
echo "  (the first target listed is the one runs choose; NoStatistics: the diffusion"
echo "   statistics switched off, on the chosen target)"

# The whole process on one core, the fates file written as a study writes it.
best --engine fast --jobs 1 --particles 2000 "${still[@]}" --fates fates.csv
fast_rate=$(rate "$steps" "$cpu")
fast_wall1=$wall
avx2_rate=""
if VELMORA_SIMD=avx2 "$batch" --engine fast --no-trajectories --particles 1 --seed 1 \
    --out "$work" >/dev/null 2>&1; then
  VELMORA_SIMD=avx2 best --engine fast --jobs 1 --particles 2000 "${still[@]}" --fates fates.csv
  avx2_rate=$(rate "$steps" "$cpu")
fi
numpy_rate=$("$python" "$root/bench/numpy_reference.py" | awk '{ print $9 }')
numba_rate=$("$python" "$root/bench/numba_reference.py" | awk '{ print $9 }')
best --engine exact --jobs 1 --particles 20 "${still[@]}"
exact_rate=$(rate "$steps" "$cpu")
best --engine fast --jobs 2 --particles 2000 "${still[@]}"
fast_wall2=$wall

echo
echo "Speed (particle-steps per CPU second of the whole process, one core, best of three):"
printf "  numpy reference script       %8s M/s\n" "$numpy_rate"
printf "  numba reference loop         %8s M/s\n" "$numba_rate"
printf "  fast engine, chosen target   %8s M/s   %sx numba (target 6x)   %sx numpy\n" \
    "$fast_rate" "$(ratio "$fast_rate" "$numba_rate")" "$(ratio "$fast_rate" "$numpy_rate")"
if [ -n "$avx2_rate" ]; then
  printf "  fast engine, VELMORA_SIMD=avx2 %6s M/s   %sx numba (target 4x)   %sx numpy\n" \
      "$avx2_rate" "$(ratio "$avx2_rate" "$numba_rate")" "$(ratio "$avx2_rate" "$numpy_rate")"
else
  echo "  fast engine, VELMORA_SIMD=avx2: no AVX2 on this processor"
fi
printf "  exact engine, --jobs 1       %8s M/s   fast/exact  %sx (target 30x)\n" \
    "$exact_rate" "$(ratio "$fast_rate" "$exact_rate")"
printf "  fast engine, 2000 particles: --jobs 1 %s s, --jobs 2 %s s wall: %sx (target 1.8x)\n" \
    "$fast_wall1" "$fast_wall2" "$(ratio "$fast_wall1" "$fast_wall2")"

echo
echo "Peak memory, fast engine, --jobs 2, fates file written:"
for particles in 1000 1000000; do
  run --engine fast --jobs 2 --particles "$particles" --init-position 0.0001 --diameter 5 \
      --velocity 0 --seed 1 --no-trajectories --fates fates.csv
  printf "  %8d particles  %10d steps  %6.1f s  %7d KB\n" "$particles" "$steps" "$wall" "$rss"
done
