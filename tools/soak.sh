#!/usr/bin/env bash
# Soak run of the desktop program under Xvfb: one long run of particles that each take
# their full 100001 steps (plate velocity 0, the window's initial switches), observed from
# outside the process. Reports the peak memory (VmHWM) after 1 million steps and after
# STEPS steps, clicks "Stop" there, waits for the run to wind up and checks that the
# particle in flight was finished and that both files are complete and parseable.
#   bash tools/soak.sh [STEPS]     (default 10000000; needs Xvfb, xdotool, python3)
# The program is built in build/ if it is not there yet. Nothing here runs in CI.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
steps="${1:-10000000}"
display="${SOAK_DISPLAY:-:97}" screen=1024x768x24 name=soak
source "$root/tools/window_under_xvfb.sh"
typeInto "$velocityX" "$velocityY" "0"
typeInto "$particlesX" "$particlesY" "100000"
click "$runX" "$runY"

peak() { awk '/^VmHWM/ {print $2}' "/proc/$app/status"; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$app/status"; }

start=$(date +%s.%N)
peak1=""
while :; do
  n=$(written)
  if [ -z "$peak1" ] && [ "$n" -ge 1000000 ]; then
    peak1=$(peak); t1=$(date +%s.%N)
    echo "after $n steps: VmHWM $peak1 kB, VmRSS $(rss) kB"
  fi
  [ "$n" -ge "$steps" ] && break
  kill -0 "$app" 2>/dev/null || { echo "the program ended during the run" >&2; exit 1; }
  sleep 0.2
done
peak2=$(peak); t2=$(date +%s.%N)
echo "after $n steps: VmHWM $peak2 kB, VmRSS $(rss) kB"
beforeStop=$(written)  # the file lags behind the run by at most one buffer of lines
click "$runX" "$runY"   # "Stop"
stopped=$(date +%s.%N)
afterStop=$(written)
echo "clicked Stop between about $beforeStop and $afterStop steps"
# Wind-up: the files are closed, Output.plt is read back, then nothing is held open.
quiet=0
while [ "$quiet" -lt 10 ]; do
  if holdsFiles; then quiet=0; else quiet=$((quiet + 1)); fi
  sleep 0.2
done
idle=$(date +%s.%N)
echo "after the run: VmHWM $(peak) kB, VmRSS $(rss) kB"
python3 - "$peak1" "$peak2" "$t1" "$t2" "$start" "$stopped" "$idle" "$beforeStop" "$afterStop" <<'PY'
import re, sys
peak1, peak2 = int(sys.argv[1]), int(sys.argv[2])
t1, t2, start, stopped, idle = map(float, sys.argv[3:8])
before_stop, after_stop = int(sys.argv[8]), int(sys.argv[9])
steps_per_particle = 100001
buffered_lines = 256 * 1024 // 48  # Output.plt reaches the disk a buffer at a time
print(f"peak memory 1M -> end: {peak1} -> {peak2} kB ({100.0 * (peak2 - peak1) / peak1:+.2f} %)")
field = re.compile(rb"[ -][0-9]\.[0-9]{14}E[+-][0-9]{4}")
lines = 0
with open("Output.plt", "rb") as out:
    for line in out:
        if len(line) != 48 or not field.fullmatch(line[:23]) or not field.fullmatch(line[23:46]) \
                or line[46:] != b"\r\n" or line[23:24] != b" ":
            sys.exit(f"Output.plt line {lines + 1} is malformed: {line!r}")
        float(line[:23]); float(line[23:46])
        lines += 1
per_particle = []
with open("Outplot.plt", "rb") as plot, open("Output.plt", "rb") as out:
    for line in plot:
        if line == b"Zone\r\n":
            per_particle.append(0)
            continue
        if line != out.readline():
            sys.exit("Outplot.plt differs from Output.plt")
        per_particle[-1] += 1
    if out.readline():
        sys.exit("Output.plt has lines that Outplot.plt lacks")
print(f"steps written {lines}, particles {len(per_particle)}, "
      f"steps per particle {min(per_particle)} to {max(per_particle)}")
print(f"{lines / (t2 - start):.0f} steps/s through the window; "
      f"stop to idle {idle - stopped:.1f} s (particle in flight, then the replot)")
if len(set(per_particle)) != 1:
    sys.exit("a particle was cut short: the stop did not wait for the particle in flight")
# The run must end with the particle in flight at the click: one of those that were
# running between the two readings around it (the file lags by up to one buffer).
first = before_stop // steps_per_particle + 1
last = (after_stop + buffered_lines) // steps_per_particle + 1
if not first <= len(per_particle) <= last:
    sys.exit(f"the run ended after particle {len(per_particle)}, not after the one in flight "
             f"at the click ({first} to {last})")
if abs(peak2 - peak1) > 0.05 * peak1:
    sys.exit("peak memory grew by more than 5 %")
print("soak passed")
PY
