#!/usr/bin/env bash
# Stop clicked twice under Xvfb: a long run (plate velocity 0, every particle 100001 steps)
# is stopped after about PARTICLES particles and the button is clicked again DELAY seconds
# later, while the window reads Output.plt back. The second click must start nothing: the
# files stay as the stopped run left them, whole particles only, and nothing holds them.
#   bash tools/stop_twice.sh [PARTICLES] [DELAY]   (default 40 and 0.4; needs Xvfb, xdotool)
# The program is built in build/ if it is not there yet. Nothing here runs in CI.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
particles="${1:-40}"
delay="${2:-0.4}"
display="${STOP_TWICE_DISPLAY:-:96}" screen=1280x1024x24 name=stop-twice
source "$root/tools/window_under_xvfb.sh"
typeInto "$velocityX" "$velocityY" "0"
typeInto "$particlesX" "$particlesY" "100000"
steps_per_particle=100001

click "$runX" "$runY"
while [ "$(written)" -lt $((particles * steps_per_particle)) ]; do
  kill -0 "$app" 2>/dev/null || { echo "the program ended during the run" >&2; exit 1; }
  sleep 0.05
done
click "$runX" "$runY"  # Stop
stopped=$(date +%s.%N)
sleep "$delay"
click "$runX" "$runY"  # the second click, during the wind-up if it is long enough
second=$(date +%s.%N)
# Idle: nothing holds the files for 2 s. A second run would hold them for hours.
quiet=0 released="" deadline=$(($(date +%s) + 60))
while [ "$quiet" -lt 10 ]; do
  if holdsFiles; then quiet=0; else
    [ "$quiet" -eq 0 ] && released=$(date +%s.%N)
    quiet=$((quiet + 1))
  fi
  if [ "$(date +%s)" -gt "$deadline" ]; then
    echo "FAILED: the files are still held a minute after Stop, so a new run started" >&2
    exit 1
  fi
  sleep 0.2
done
before=$(md5sum Output.plt Outplot.plt)
sleep 2
after=$(md5sum Output.plt Outplot.plt)
lines=$(($(stat -c %s Output.plt) / 48))
zones=$(grep -c '^Zone' Outplot.plt)
plotLines=$(grep -vc '^Zone' Outplot.plt)
python3 - "$stopped" "$second" "$released" <<'PY'
import sys
stopped, second, released = map(float, sys.argv[1:4])
print(f"second click {second - stopped:.2f} s after Stop; the run let go of its files "
      f"{released - stopped:.2f} s after Stop (within 0.2 s)")
if second >= released:
    print("note: the second click came after the wind-up; try a larger PARTICLES")
PY
echo "Output.plt: $lines lines; Outplot.plt: $zones zones, $plotLines step lines"
if [ "$before" != "$after" ] || holdsFiles; then
  echo "FAILED: the files changed after the run, so a new run started" >&2
  exit 1
fi
if [ "$lines" -ne $((zones * steps_per_particle)) ] || [ "$plotLines" -ne "$lines" ] ||
   [ "$zones" -lt "$particles" ]; then
  echo "FAILED: the files are not those of the stopped run (whole particles, at least $particles)" >&2
  exit 1
fi
echo "stop twice passed: the stopped run's files are untouched"
