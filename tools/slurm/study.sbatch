#!/bin/bash
#SBATCH --job-name=velmora-study
#SBATCH --ntasks=1
#
# One velmora-batch study split over a Slurm job array: each array task runs one contiguous
# range of the particles with --no-trajectories, and one job that waits for the whole array
# merges the tasks' fates files and writes the study's summary. Both are byte for byte those
# of the same study run as one velmora-batch.
#
# usage: study.sbatch TASKS [OPTIONS]
#   TASKS    the number of array tasks, 1 to the number of particles; task t of T runs
#            particles (t-1)*N/T+1 to t*N/T (integer division) of the N.
#   OPTIONS  velmora-batch's options for the study, as for one run:
#              --init-position, --velocity, --diameter, --density, --particles, --forces:
#                        the study's inputs, given to every task and to the merge.
#              --engine E  exact (default) or fast: every task's engine. The merge is
#                        given it too, so that a fast study's summary ends, as one fast
#                        run's does, with the line 'seed S'.
#              --seed S  required: every particle's random numbers then depend on S and
#                        the particle alone, whichever task runs it. (Without it each
#                        task would seed from its own clock, and tasks started together
#                        could draw the same numbers.)
#              --out DIR the study's folder (default: the current one). It gets the merged
#                        fates file and summary.txt; DIR/parts/ keeps each task's fates
#                        file fates-t.csv and summary summary-t.txt.
#              --fates FILE  the merged fates file, relative to DIR (default fates.csv).
#              --jobs N  threads per task (default 1).
#            --png, --range, --no-trajectories and --merge-fates are the script's business
#            or have no meaning for a split, and are refused.
#
# Submitting: run the script itself where the Slurm commands are. It submits the array, with
# N cores per task for --jobs N and its logs in DIR/parts/slurm-*.out, and the merge job
# (sbatch --dependency=afterok), and says so. For example
#     tools/slurm/study.sbatch 50 --particles 1000000 --diameter 0.05 --seed 7 --out d005
# Other sbatch settings come from the environment, e.g. SBATCH_PARTITION=long,
# SBATCH_TIMELIMIT=12:00:00, SBATCH_ACCOUNT=...
# By hand, a batch job of this script that is an array task runs its range, and one that is
# not merges:
#     sbatch --array=1-50 tools/slurm/study.sbatch 50 OPTIONS          (the parts)
#     sbatch --dependency=afterok:JOBID tools/slurm/study.sbatch 50 OPTIONS     (the merge)
# Where a task fails the merge never starts: it pends with DependencyNeverSatisfied (or is
# cancelled, where the cluster kills invalid dependencies). Read the task's log, scancel the
# merge, run that task again (sbatch --array=17 ...) and submit the merge after it.
#
# The runner: VELMORA_BATCH names it (default: velmora-batch on the PATH); sbatch passes
# the environment of the submitting shell on to the jobs.
set -euo pipefail

usage() {
  echo "usage: study.sbatch TASKS [velmora-batch options] (see the header of the script)" >&2
  exit 2
}
fail() {
  echo "study.sbatch: $*" >&2
  exit 2
}

[ $# -ge 1 ] || usage
[[ "$1" =~ ^[0-9]+$ ]] || usage
tasks=$((10#$1))
shift
args=("$@")    # as given, for the jobs of a submission

# The options the script itself reads; the rest go to velmora-batch as they are.
particles=100  # velmora-batch's default
out=.
fates=fates.csv
jobs=1
seeded=false
study=()
while [ $# -gt 0 ]; do
  option=$1
  case "$option" in
    --init-position | --velocity | --diameter | --density | --forces | --seed | \
    --particles | --out | --fates | --jobs | --engine)
      [ $# -ge 2 ] || fail "option '$option' needs a value"
      value=$2
      shift 2 ;;
    --png | --range | --no-trajectories | --merge-fates)
      fail "$option has no place in a split study" ;;
    *)
      fail "unknown option '$option'" ;;
  esac
  case "$option" in
    --particles)
      # The field's text, which may have blanks or a plus sign around the digits.
      [[ "$value" =~ ^[[:space:]]*\+?([0-9]+)[[:space:]]*$ ]] ||
        fail "--particles '$value' is not a whole number"
      particles=$((10#${BASH_REMATCH[1]})) ;;
    --out) out=$value ;;
    --fates) fates=$value ;;
    --engine)
      # Checked here, or every task would fail on it after the submission.
      [[ "$value" =~ ^(exact|fast)$ ]] || fail "--engine '$value' is not exact or fast"
      study+=("$option" "$value") ;;
    --jobs)
      # A task has the cores Slurm gives it, not the node's: 0 (every core) would overload.
      [[ "$value" =~ ^[1-9][0-9]*$ ]] || fail "--jobs needs a number of threads, 1 or more"
      jobs=$value ;;
    *)
      [ "$option" != --seed ] || seeded=true
      study+=("$option" "$value") ;;
  esac
done
$seeded || fail "a split study needs --seed"
[ "$tasks" -ge 1 ] && [ "$tasks" -le "$particles" ] ||
  fail "TASKS must be 1 to the number of particles ($particles)"
case "$fates" in
  /*) ;;
  *) fates=$out/$fates ;;
esac
parts=$out/parts
batch=${VELMORA_BATCH:-velmora-batch}

if [ "${ENVIRONMENT:-}" != BATCH ] || [ -z "${SLURM_JOB_ID:-}" ]; then
  # Not a batch job (an salloc shell is none either): submitting. The jobs start in this
  # directory, so relative paths keep their meaning.
  mkdir -p "$parts"
  array=$(sbatch --parsable --array="1-$tasks" --cpus-per-task="$jobs" \
                 --output="$parts/slurm-%A_%a.out" "$0" "$tasks" "${args[@]}")
  array=${array%%;*}    # "id;cluster" on a federated cluster
  merge=$(sbatch --parsable --dependency="afterok:$array" --output="$parts/slurm-%j.out" \
                 "$0" "$tasks" "${args[@]}") ||
    fail "the merge job was not submitted; job $array runs the parts (scancel $array)"
  merge=${merge%%;*}
  echo "study: job $array runs particles 1 to $particles in $tasks tasks;" \
       "job $merge merges them into $fates"
  exit 0
fi

command -v "$batch" >/dev/null || fail "no runner '$batch' (set VELMORA_BATCH)"
if [ -n "${SLURM_ARRAY_TASK_ID:-}" ]; then
  t=$SLURM_ARRAY_TASK_ID
  [ "$t" -ge 1 ] && [ "$t" -le "$tasks" ] || fail "array task $t is not one of 1 to $tasks"
  first=$(((t - 1) * particles / tasks + 1))
  last=$((t * particles / tasks))
  mkdir -p "$parts"
  "$batch" "${study[@]}" --particles "$particles" --range "$first:$last" --jobs "$jobs" \
    --no-trajectories --fates "$parts/fates-$t.csv" >"$parts/summary-$t.txt"
else
  inputs=()
  for ((t = 1; t <= tasks; t++)); do
    inputs+=("$parts/fates-$t.csv")
  done
  # The summary is written whole or not at all, and shown in the job's log too.
  status=0
  "$batch" --merge-fates "$fates" --particles "$particles" "${study[@]}" "${inputs[@]}" \
    >"$out/summary.txt.part" || status=$?
  if [ "$status" -ne 0 ]; then
    rm -f "$out/summary.txt.part"
    exit "$status"
  fi
  mv "$out/summary.txt.part" "$out/summary.txt"
  cat "$out/summary.txt"
fi
