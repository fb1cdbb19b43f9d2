# Sourced by the scripts that drive the desktop program under Xvfb (tools/soak.sh and
# tools/stop_twice.sh). Set before sourcing: root (the source tree), display (an X display
# such as :97), screen (Xvfb's WIDTHxHEIGHTxDEPTH) and name (of the work directory).
# It builds the program in build/ (or $VELMORA_BUILD) if it is not there yet, starts Xvfb
# (and the window manager that VELMORA_WM names, such as openbox; none by default) and the
# program in a fresh directory under /tmp, which becomes the current one, and waits for the
# window; all are ended when the script exits. Then it provides:
#   work, app          the program's directory and process
#   click X Y          a left click at a point of the window
#   typeInto X Y TEXT  a click into a field, its text selected and replaced by TEXT
#   velocityX/Y, particlesX/Y, runX/Y   the centres of those fields and of the Run button
#   written            lines in Output.plt so far
#   holdsFiles         whether the program holds Output.plt or Outplot.plt open
build="${VELMORA_BUILD:-$root/build}"
if [ ! -x "$build/velmora" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j"$(nproc)" --target velmora
fi

work="$(mktemp -d "/tmp/velmora-$name-XXXXXX")"
Xvfb "$display" -screen 0 "$screen" -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
app="" wm=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY="$display" QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
if [ -n "${VELMORA_WM:-}" ]; then
  "$VELMORA_WM" >"$work/wm.log" 2>&1 &
  wm=$!
  sleep 1
fi

cd "$work"
"$build/velmora" >"$work/velmora.log" 2>&1 &
app=$!
window=$(xdotool search --sync --onlyvisible --name '^Velmora$' | head -n 1)
sleep 1
# With no window manager the window sits at its designed place, 155, 10, with no frame; a
# window manager frames and may move it. Controls are at their designed places at 96 dpi.
read -r left top < <(xwininfo -id "$window" |
                     awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
                          END {print x, y}')
click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; }
typeInto() {
  click "$1" "$2"
  xdotool key ctrl+a
  xdotool type --delay 20 "$3"
}
velocityX=$((184 + 136 + 28)) velocityY=$((480 + 48 + 10))
particlesX=$((184 + 136 + 28)) particlesY=$((480 + 120 + 10))
runX=$((448 + 37)) runY=$((608 + 12))
written() { local s; s=$(stat -c %s Output.plt 2>/dev/null || echo 0); echo $((s / 48)); }
holdsFiles() { ls -l "/proc/$app/fd" 2>/dev/null | grep -q 'Out[a-z]*\.plt'; }
