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
build="${VELMORA_BUILD:-$root/build}"
display="${STOP_TWICE_DISPLAY:-:96}"
if [ ! -x "$build/velmora" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j"$(nproc)" --target velmora
fi

work="$(mktemp -d /tmp/velmora-stop-twice-XXXXXX)"
Xvfb "$display" -screen 0 1280x1024x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY="$display" QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

cd "$work"
"$build/velmora" >"$work/velmora.log" 2>&1 &
app=$!
xdotool search --sync --onlyvisible --name '^Velmora$' >/dev/null
sleep 1
# No window manager: the window sits at its designed place, 155, 10, with no frame.
left=155 top=10
click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; }
typeInto() {  # field centre (window coordinates), text
  click "$1" "$2"
  xdotool key ctrl+a
  xdotool type --delay 20 "$3"
}
typeInto $((184 + 136 + 28)) $((480 + 48 + 10)) "0"       # Velocity
typeInto $((184 + 136 + 28)) $((480 + 120 + 10)) "100000" # NumParticle
runX=$((448 + 37)) runY=$((608 + 12))
steps_per_particle=100001
written() { local s; s=$(stat -c %s Output.plt 2>/dev/null || echo 0); echo $((s / 48)); }
holdsFiles() { ls -l "/proc/$app/fd" 2>/dev/null | grep -q 'Out[a-z]*\.plt'; }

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
