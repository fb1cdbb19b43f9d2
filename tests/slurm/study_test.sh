#!/usr/bin/env bash
# tools/slurm/study.sbatch run for real on a one-node Slurm cluster started here: a seeded
# 200-particle study submitted as a 4-task job array and merged by the dependent job gives the
# fates file and the summary of the same study run as one velmora-batch --jobs 1, byte for
# byte, on the exact engine and on the fast one. A cluster that does not start fails the test with its daemons' logs. Before that,
# command lines the script must refuse, and submit nothing for.
# usage: study_test.sh VELMORA_BATCH SOURCE_DIR
set -euo pipefail
batch=$(realpath "$1")
source_dir=$(realpath "$2")
script=$source_dir/tools/slurm/study.sbatch
source "$source_dir/tests/slurm/cluster.sh"
work=$(mktemp -d)
cleanup() {
  slurm_cluster_stop
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
# The field texts below use '.', whatever locale the caller has.
export LC_ALL=C

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Refused with status 2 before anything is submitted: an sbatch that only notes its calls.
mkdir "$work/fake"
printf '#!/bin/sh\necho "$@" >>"%s"\necho 1\n' "$work/fake/calls" >"$work/fake/sbatch"
chmod +x "$work/fake/sbatch"
refused=(
  "4 --particles 200|a split without --seed would draw clock seeds in every task"
  "5 --particles 4 --seed 1|more tasks than particles"
  "0 --seed 1|no task"
  "2 --seed 1 --particles 2e2|a particle count the script cannot split"
  "2 --seed 1 --png view|pictures of a split"
  "2 --seed 1 --range 1:50|a range of the script's own"
  "2 --seed 1 --jobs 0|every core of a node Slurm shares"
  "2 --seed 1 --velocity|an option without its value"
  "2 --seed 1 --engine slow|an engine velmora-batch does not have"
)
for entry in "${refused[@]}"; do
  read -r -a args <<<"${entry%%|*}"
  status=0
  PATH="$work/fake:$PATH" bash "$script" "${args[@]}" >/dev/null 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "study.sbatch ${args[*]} (${entry#*|}): status $status, not 2"
  [ ! -e "$work/fake/calls" ] || fail "study.sbatch ${args[*]} submitted $(cat "$work/fake/calls")"
done

# Particles that end in about 190 steps each, on the lower plate or at the x limit.
study=(--init-position 0.000006 --velocity 16000 --diameter 1 --particles 200 --seed 3)

SECONDS=0
slurm_cluster_start "$work/cluster"
echo "cluster up in ${SECONDS} s"

# split_study NAME ENGINE: the study on ENGINE run once and submitted as 4 tasks and a merge,
# in $work/NAME-single and $work/NAME; the merged fates file and summary must be the single
# run's, byte for byte.
split_study() {
  local name=$1 engine=(--engine "$2")
  local single=$work/$name-single split=$work/$name
  mkdir "$single"
  local trajectories=()
  [ "$2" = exact ] || trajectories=(--no-trajectories)
  "$batch" "${engine[@]}" "${trajectories[@]}" "${study[@]}" --jobs 1 --fates fates.csv \
    --out "$single" >"$single/summary.txt" || fail "the single $2 run failed"

  # Submitted as a user does, from the folder the study goes in.
  (cd "$work" && VELMORA_BATCH=$batch bash "$script" 4 "${study[@]}" "${engine[@]}" --out "$name") ||
    fail "study.sbatch did not submit the $2 study"

  # The jobs' states and logs, and the daemons' logs, then the failure.
  report() {
    echo "FAIL: $name: $*" >&2
    scontrol -o show job | awk '{
      for (i = 1; i <= NF; i++) if ($i ~ /^(JobId|ArrayTaskId|JobState|Reason|ExitCode)=/) printf "%s ", $i
      print ""
    }' >&2
    local log
    for log in "$split"/parts/slurm-*.out; do
      [ -f "$log" ] && { echo "---- $log"; cat "$log"; } >&2
    done
    slurm_cluster_logs
    exit 1
  }

  # Until both jobs have left the queue, or a failed task leaves the merge waiting for ever.
  local deadline=$((SECONDS + 90)) queue
  while queue=$(squeue -h -o '%i %r') && [ -n "$queue" ]; do
    grep -q DependencyNeverSatisfied <<<"$queue" && break
    [ "$SECONDS" -lt "$deadline" ] || report "the jobs did not finish within 90 s"
    sleep 0.2
  done
  echo "$name: study submitted and done after ${SECONDS} s"

  # Each task ran its own quarter: particles 1-50, 51-100, 101-150, 151-200.
  local t part particles
  for t in 1 2 3 4; do
    part=$split/parts/fates-$t.csv
    [ -f "$part" ] || report "task $t wrote no $part"
    particles=$(tail -n +2 "$part" | cut -d, -f1 | tr '\n' ' ')
    [ "$particles" = "$(seq -s ' ' $(((t - 1) * 50 + 1)) $((t * 50))) " ] ||
      report "task $t ran particles $particles"
  done
  [ -f "$split/fates.csv" ] || report "the merge job wrote no fates file"
  cmp "$split/fates.csv" "$single/fates.csv" ||
    report "the merged fates file differs from the single run's"
  diff "$split/summary.txt" "$single/summary.txt" >&2 ||
    report "the merged summary differs from the single run's"
}

split_study exact exact
split_study fast fast
grep -qx 'seed  *3' "$work/fast/summary.txt" || fail "the fast study's summary has no line 'seed 3'"
echo "slurm: 4 array tasks and the merge give the single run's fates file and summary, on" \
     "either engine"
