#!/usr/bin/env bash
# Clicks and keys on Stop that must start nothing, under Xvfb with xdotool. The gestures:
#
#   bash tools/stop_twice.sh [PARTICLES] [DELAY]     (default 40 and 0.4)
#     A long run (plate velocity 0, every particle 100001 steps) is stopped after about
#     PARTICLES particles and the button is clicked again DELAY seconds later, while the
#     window reads Output.plt back.
#   bash tools/stop_twice.sh double-click [DELAY]    (default 0.3)
#     100000 particles at the default fields; DELAY seconds after Run the button is
#     double-clicked at a person's speed: press, 60 ms, release, 80 ms, press, 70 ms,
#     release. The first click stops the run; the stopped run's wind-up is over in well
#     under 100 ms, so the second press comes after it.
#   bash tools/stop_twice.sh triple-click [DELAY]    (default 0.3)
#   bash tools/stop_twice.sh quadruple-click [DELAY] (default 0.3)
#     As double-click, with three or four clicks, each press 140 ms after the one before
#     (released 70 ms after it is pressed): Qt pairs clicks, so the third press is a plain one.
#   bash tools/stop_twice.sh hold [SECONDS]          (default 3)
#     Plate velocity 0, stopped after 80 particles; the button is pressed during the
#     wind-up (the read-back of some 8 M lines, about a second) and released SECONDS later.
#   bash tools/stop_twice.sh key [KEY] [SECONDS]     (default Return and 2.5)
#     Plate velocity 0, the run started with a click so that Run has the keyboard focus.
#     Return or KP_Enter, which act on their press, is pressed after 40 particles (the Stop)
#     and held SECONDS; space, which acts on its release, is pressed during the wind-up
#     after a Stop at 80 particles, as in hold. The key repeats while held (X's auto-repeat).
#
# Each passes (exit 0) when the files stay as the stopped run left them, whole particles
# only, and nothing holds them: checked once the run has let go of them and again 3 s
# later. Needs Xvfb and xdotool (`source tools/deps.sh; velmora_install desktop`); the
# program is built in build/ if it is not there yet.
# VELMORA_WM=openbox runs them under that window manager (none by default). Nothing here
# runs in CI.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
gesture=second-click particles=40 delay=0.4 hold=3 clicks=2 key=""
mode="${1:-}"
case "$mode" in
  double-click) gesture=double-click delay="${2:-0.3}" ;;
  triple-click) gesture=double-click clicks=3 delay="${2:-0.3}" ;;
  quadruple-click) gesture=double-click clicks=4 delay="${2:-0.3}" ;;
  hold) gesture=hold particles=80 hold="${2:-3}" ;;
  key)
    gesture=key key="${2:-Return}" hold="${3:-2.5}"
    case "$key" in
      space) particles=80 ;;
      Return | KP_Enter) ;;
      *) echo "usage: bash tools/stop_twice.sh key [space|Return|KP_Enter] [SECONDS]" >&2; exit 2 ;;
    esac
    ;;
  *) mode=second-click particles="${1:-40}" delay="${2:-0.4}" ;;
esac
display="${STOP_TWICE_DISPLAY:-:96}" screen=1280x1024x24 name=stop-twice
source "$root/tools/window_under_xvfb.sh"
now() { date +%s.%N; }
holds() { ls -l "/proc/$app/fd" 2>/dev/null | grep -q "$1"; }
alive() { kill -0 "$app" 2>/dev/null || { echo "the program ended during the run" >&2; exit 1; }; }

steps_per_particle=""  # known only at velocity 0
if [ "$gesture" = double-click ]; then
  typeInto "$particlesX" "$particlesY" "100000"
  xdotool mousemove $((left + runX)) $((top + runY))
  xdotool click 1  # Run
  sleep "$delay"
  stopped=$(now)
  # press, 60 ms, release, 80 ms, press, 70 ms, release, 70 ms, press, ...
  gestureArgs=(mousedown 1 sleep 0.06 mouseup 1)
  for ((i = 2; i <= clicks; i++)); do
    gestureArgs+=(sleep "$([ "$i" -eq 2 ] && echo 0.08 || echo 0.07)" mousedown 1
                  sleep 0.07 mouseup 1)
  done
  xdotool "${gestureArgs[@]}" &
  clicker=$!
  # When the run lets go of its files; the second press comes 0.14 s after the first.
  released="" deadline=$(($(date +%s) + 60))
  while holdsFiles; do
    alive
    [ "$(date +%s)" -gt "$deadline" ] && break
    sleep 0.005
  done
  released=$(now)
  # The stopped run's files, and whether a later press of the gesture starts a run that
  # takes them again (at these fields a run that starts goes through thousands of particles
  # a second, so even one stopped at once by the next press replaces them).
  stoppedFiles=$(md5sum Output.plt Outplot.plt) heldAgain=""
  while kill -0 "$clicker" 2>/dev/null; do
    holdsFiles && heldAgain=yes
    sleep 0.005
  done
  wait "$clicker"
  python3 - "$stopped" "$released" <<'PY'
import sys
stopped, released = map(float, sys.argv[1:3])
print(f"first press at 0 s; the stopped run let go of its files at {released - stopped:.3f} s; "
      f"the later presses at about 0.14 s intervals")
PY
else
  typeInto "$velocityX" "$velocityY" "0"
  typeInto "$particlesX" "$particlesY" "100000"
  steps_per_particle=100001
  click "$runX" "$runY"
  while [ "$(written)" -lt $((particles * steps_per_particle)) ]; do
    alive
    sleep 0.05
  done
  if [ "$gesture" = key ] && [ "$key" != space ]; then
    xdotool keydown "$key"  # Stop, acting on the press
    stopped=$(now)
    sleep "$hold"
    xdotool keyup "$key"
    echo "$key pressed as Stop and held $hold s"
  else
    click "$runX" "$runY"  # Stop
    stopped=$(now)
  fi
  if [ "$gesture" = hold ] || [ "$key" = space ]; then
    # The wind-up: the run has closed Outplot.plt and reads Output.plt back.
    while holds Outplot.plt; do alive; sleep 0.01; done
    for _ in $(seq 20); do holds Output.plt && break; sleep 0.01; done
    if ! holds Output.plt; then
      echo "FAILED to press during the wind-up: it was over before the press" >&2
      exit 1
    fi
    if [ "$gesture" = hold ]; then xdotool mousedown 1; else xdotool keydown space; fi
    pressed=$(now)
    sleep "$hold"
    if [ "$gesture" = hold ]; then xdotool mouseup 1; else xdotool keyup space; fi
    echo "pressed $(python3 -c "print(f'{$pressed - $stopped:.2f}')") s after Stop, during" \
         "the wind-up; released $hold s later"
  elif [ "$gesture" = second-click ]; then
    sleep "$delay"
    click "$runX" "$runY"  # the second click, during the wind-up if it is long enough
    echo "second click $(python3 -c "print(f'{$(now) - $stopped:.2f}')") s after Stop"
  fi
fi

# Idle: nothing holds the files for 2 s. A new run would hold them for a long time.
quiet=0 deadline=$(($(date +%s) + 60))
while [ "$quiet" -lt 10 ]; do
  if holdsFiles; then quiet=0; else quiet=$((quiet + 1)); fi
  if [ "$(date +%s)" -gt "$deadline" ]; then
    echo "FAILED: the files are still held a minute after Stop, so a new run started" >&2
    exit 1
  fi
  sleep 0.2
done
before=$(md5sum Output.plt Outplot.plt)
sleep 3
after=$(md5sum Output.plt Outplot.plt)
lines=$(($(stat -c %s Output.plt) / 48))
zones=$(grep -c '^Zone' Outplot.plt)
plotLines=$(grep -vc '^Zone' Outplot.plt)
echo "Output.plt: $lines lines; Outplot.plt: $zones zones, $plotLines step lines"
# A failed trial keeps its files for a look; a passed one, up to 0.9 GB, goes.
keep() { echo "the files are in $work" >&2; }
if [ "$gesture" = double-click ] &&
   { [ -n "$heldAgain" ] || [ "$(md5sum Output.plt Outplot.plt)" != "$stoppedFiles" ]; }; then
  echo "FAILED: a later press of the gesture started a run over the stopped run's files" >&2
  keep
  exit 1
fi
if [ "$before" != "$after" ] || holdsFiles; then
  echo "FAILED: the files changed after the run, so a new run started" >&2
  keep
  exit 1
fi
if [ "$plotLines" -ne "$lines" ] || [ "$zones" -lt 1 ] || [ "$zones" -ge 100000 ] ||
   { [ -n "$steps_per_particle" ] && { [ "$lines" -ne $((zones * steps_per_particle)) ] ||
                                        [ "$zones" -lt "$particles" ]; }; }; then
  echo "FAILED: the files are not those of a stopped run (whole particles, stopped early)" >&2
  keep
  exit 1
fi
cd / && rm -rf "$work"
echo "$mode${key:+ $key} passed: the stopped run's files are untouched"
