#!/usr/bin/env bash
# The fast engine against its peers on this machine, side by side in one run:
#   - the SIMD targets the fast engine can use (the first, marked "chosen", is the one a run
#     takes), their particle-steps per second on one core, and the cost of the diffusion
#     statistics (velmora_bench);
#   - the fast engine on one core against bench/numpy_reference.py, in particle-steps per
#     CPU second (target: at least 4 times the script);
#   - the fast engine against the exact engine, both with --no-trajectories, on one core
#     (target: at least 30 times);
#   - the fast engine with --jobs 2 against --jobs 1, in wall seconds (target: at least 1.8);
#   - the fast engine's peak memory at 10^3 and 10^6 particles on two threads, with the
#     fates file written (it holds batches, not particles, and streams the rows).
#   bash tools/engine_bench.sh        (about a minute; needs /usr/bin/time and numpy)
# The particles of the speed runs are those of the script: 1 µm, 1000 kg/m^3, drag, Brownian
# motion and gravity, plate at rest, so each takes its 100001 steps. The memory runs release
# 5 µm particles a micrometre above the lower plate, where they settle within some 200 steps.
# Each speed is the best of three runs. Nothing here runs in CI.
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

best --engine fast --jobs 1 --particles 2000 "${still[@]}"
fast_rate=$(rate "$steps" "$cpu")
fast_wall1=$wall
numpy_rate=$("$python" "$root/bench/numpy_reference.py" | awk '{ print $9 }')
best --engine exact --jobs 1 --particles 20 "${still[@]}"
exact_rate=$(rate "$steps" "$cpu")
best --engine fast --jobs 2 --particles 2000 "${still[@]}"
fast_wall2=$wall

echo
echo "Speed (particle-steps per CPU second, best of three):"
printf "  fast engine, --jobs 1       %8s M/s\n" "$fast_rate"
printf "  numpy reference script      %8s M/s   fast/numpy  %sx (target 4x)\n" \
    "$numpy_rate" "$(ratio "$fast_rate" "$numpy_rate")"
printf "  exact engine, --jobs 1      %8s M/s   fast/exact  %sx (target 30x)\n" \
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
