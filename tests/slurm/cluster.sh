# A one-node Slurm cluster on this machine for tests: munged, slurmctld and slurmd from
# Debian's munge and slurm-wlm packages, run as root, with the key, configuration, state,
# spool, sockets and logs all in one temporary directory, so nothing of the machine's own
# set-up is read or changed. Sourced by the test scripts:
#   slurm_cluster_start DIR   starts the three daemons and waits until the node takes jobs;
#                             exports SLURM_CONF for sbatch, squeue and scontrol. Where a
#                             daemon does not come up, prints its log and returns 1.
#   slurm_cluster_stop        cancels the jobs left, then stops the daemons by PID.
# The caller traps EXIT to call slurm_cluster_stop, so that no daemon outlives the test.

slurm_cluster_dir=
slurm_cluster_pids=()    # started order: munged, slurmctld, slurmd

# Prints the daemons' logs, for a failure's report. In the foreground each daemon also logs
# to standard error, which holds the errors from before its log file was opened too.
slurm_cluster_logs() {
  local log
  for log in "$slurm_cluster_dir"/log/*.out; do
    [ -s "$log" ] || continue
    echo "---- ${log##*/}"
    tail -n 60 "$log"
  done >&2
}

# slurm_cluster_wait WHAT PID COMMAND...: runs COMMAND every 0.2 s until it succeeds; fails
# at once when the daemon PID has died, and after 30 s.
slurm_cluster_wait() {
  local what=$1 pid=$2
  shift 2
  local deadline=$((SECONDS + 30))
  until "$@" >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "FAIL: $what exited while starting" >&2
      slurm_cluster_logs
      return 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "FAIL: $what not ready after 30 s" >&2
      slurm_cluster_logs
      return 1
    fi
    sleep 0.2
  done
}

# Two free TCP ports on the loopback, chosen by the kernel.
slurm_cluster_free_ports() {
  /usr/bin/python3 - <<'PY'
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in socks))
PY
}

slurm_cluster_node_idle() {
  [ "$(sinfo -h -N -o %T)" = idle ]
}

slurm_cluster_munge_works() {
  munge -n -S "$slurm_cluster_dir/munge/socket" | unmunge -S "$slurm_cluster_dir/munge/socket"
}

slurm_cluster_start() {
  slurm_cluster_dir=$1
  local d=$slurm_cluster_dir tool
  for tool in munged mungekey slurmctld slurmd sbatch; do
    command -v "$tool" >/dev/null ||
      { echo "FAIL: $tool not installed (Debian packages munge, slurm-wlm)" >&2; return 1; }
  done
  [ "$(id -u)" -eq 0 ] || { echo "FAIL: the test cluster runs as root" >&2; return 1; }
  # munged refuses a key, socket or log in a directory that others can write to.
  mkdir -m 0700 -p "$d/munge" "$d/state" "$d/spool" "$d/log" "$d/run"
  mungekey --create --keyfile="$d/munge/key" || return 1

  local ports node
  ports=($(slurm_cluster_free_ports)) || return 1
  # The node's name must be the one slurmd finds for itself, and its CPUs and memory what it
  # detects: a node that claims more than it has is drained.
  node=$(slurmd -C | head -n 1)
  [[ "$node" == "NodeName=$(hostname -s) "* ]] ||
    { echo "FAIL: slurmd -C gives '$node'" >&2; return 1; }
  cat >"$d/slurm.conf" <<EOF
ClusterName=velmoratest
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$d/munge/socket
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
StateSaveLocation=$d/state
SlurmdSpoolDir=$d/spool
SlurmctldPidFile=$d/run/slurmctld.pid
SlurmdPidFile=$d/run/slurmd.pid
SlurmctldLogFile=$d/log/slurmctld.log
SlurmdLogFile=$d/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
# The queue is scanned every second, not every minute, so a dependent job starts at once.
SchedulerParameters=sched_interval=1
$node NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF=$d/slurm.conf

  munged --foreground --force --socket="$d/munge/socket" --key-file="$d/munge/key" \
    --pid-file="$d/run/munged.pid" --log-file="$d/log/munged.log" --seed-file="$d/munge/seed" \
    </dev/null >>"$d/log/munged.out" 2>&1 &
  slurm_cluster_pids+=($!)
  slurm_cluster_wait munged $! slurm_cluster_munge_works || return 1

  slurmctld -D -i -f "$d/slurm.conf" </dev/null >>"$d/log/slurmctld.out" 2>&1 &
  slurm_cluster_pids+=($!)
  slurm_cluster_wait slurmctld $! scontrol ping || return 1

  slurmd -D -f "$d/slurm.conf" </dev/null >>"$d/log/slurmd.out" 2>&1 &
  slurm_cluster_pids+=($!)
  slurm_cluster_wait slurmd $! slurm_cluster_node_idle || return 1
}

# Stops a child by PID: TERM, up to 10 s to exit, then KILL.
slurm_cluster_kill() {
  local pid=$1 deadline=$((SECONDS + 10))
  kill -TERM "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# The PIDs of this cluster's job step daemons: slurmd starts them detached, and each keeps
# the node's log open while it works.
slurm_cluster_steps() {
  local proc comm
  for proc in /proc/[0-9]*; do
    read -r comm 2>/dev/null <"$proc/comm" && [ "$comm" = slurmstepd ] || continue
    ls -l "$proc/fd" 2>/dev/null | grep -q " -> $slurm_cluster_dir/log/" && echo "${proc#/proc/}"
  done
}

# Whether PID runs: a zombie has ended and only waits for init to reap it.
slurm_cluster_running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

slurm_cluster_stop() {
  # Runs from an EXIT trap, often after a failure: under set -e the first daemon that is
  # already gone would end the shell and leave the others running.
  local - i pid deadline steps
  set +e
  [ ${#slurm_cluster_pids[@]} -gt 0 ] || return 0
  # Jobs first, while the daemons can still end them. A step daemon outlives its job by a
  # moment and is nobody's child here, so it is waited for by PID; it closes the log as it
  # winds up, so it is looked for before the jobs are cancelled too.
  steps=($(slurm_cluster_steps))
  if [ ${#slurm_cluster_pids[@]} -eq 3 ] && kill -0 "${slurm_cluster_pids[2]}" 2>/dev/null; then
    scancel --quiet --user=root >/dev/null 2>&1
    deadline=$((SECONDS + 15))
    while [ -n "$(squeue -h -o %i 2>/dev/null)" ] && [ "$SECONDS" -lt "$deadline" ]; do
      sleep 0.2
    done
  fi
  steps+=($(slurm_cluster_steps))
  for pid in "${steps[@]}"; do
    deadline=$((SECONDS + 10))
    while slurm_cluster_running "$pid" && [ "$SECONDS" -lt "$deadline" ]; do
      sleep 0.1
    done
    slurm_cluster_running "$pid" && kill -KILL "$pid" 2>/dev/null
  done
  for ((i = ${#slurm_cluster_pids[@]} - 1; i >= 0; i--)); do
    slurm_cluster_kill "${slurm_cluster_pids[i]}"
  done
  slurm_cluster_pids=()
}
