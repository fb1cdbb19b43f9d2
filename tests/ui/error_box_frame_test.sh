#!/usr/bin/env bash
# The error box's title bar under openbox on Xvfb: a close button and no minimise or
# maximise button, by what openbox offers (_NET_WM_ALLOWED_ACTIONS) and by what the box's
# Motif hints ask for. Exits 77 (skipped) where Xvfb, openbox or xprop is missing.
#   bash tests/ui/error_box_frame_test.sh SHOW_ERROR_PROGRAM
set -uo pipefail
program="$1"
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work="$(mktemp -d)"
cleanup() {
  [ -n "${box_pid:-}" ] && kill "$box_pid" 2>/dev/null
  [ -n "${openbox_pid:-}" ] && kill "$openbox_pid" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do echo "--- $log" >&2; cat "$log" >&2; done
  exit 1
}

# Waits up to 60 s (a loaded machine, a sanitizer build) for a command to succeed, as long
# as the programs started so far run.
waitFor() {
  local what="$1"
  shift
  for _ in $(seq 1200); do
    "$@" >/dev/null 2>&1 && return 0
    for pid in "$XVFB_PID" ${openbox_pid:-} ${box_pid:-}; do
      kill -0 "$pid" 2>/dev/null || fail "no $what: process $pid ended"
    done
    sleep 0.05
  done
  fail "no $what within 60 s"
}

# Xvfb picks a free display and writes its number once it accepts clients.
coproc XVFB { exec Xvfb -displayfd 1 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 2>"$work/xvfb.log"; }
read -r -t 60 -u "${XVFB[0]}" number || fail "Xvfb did not start"
export DISPLAY=":$number"

# openbox with its packaged settings, none of a user's.
XDG_CONFIG_HOME="$work" HOME="$work" openbox >"$work/openbox.log" 2>&1 &
openbox_pid=$!
managerRuns() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
waitFor "window manager" managerRuns

QT_QPA_PLATFORM=xcb "$program" >"$work/box.log" 2>&1 &
box_pid=$!
boxWindow() { xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*' | head -1; }
boxManaged() {
  local id
  id="$(boxWindow)" && [ -n "$id" ] && xprop -id "$id" _NET_WM_ALLOWED_ACTIONS | grep -q '='
}
waitFor "error box" boxManaged
box="$(boxWindow)"

properties="$(xprop -id "$box" WM_NAME _NET_WM_WINDOW_TYPE _NET_WM_ALLOWED_ACTIONS _MOTIF_WM_HINTS _NET_FRAME_EXTENTS)"
echo "$properties"
has() { grep "^$1" <<<"$properties" | grep -qw -- "$2"; }

has WM_NAME '"velmora-show-error"' || fail "the window is not the error box"
# Still a dialog to whoever reads on past the type openbox takes.
has _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_DIALOG || fail "the box is not a dialog"
has _NET_WM_ALLOWED_ACTIONS _NET_WM_ACTION_CLOSE || fail "openbox offers no close button"
for action in _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT; do
  has _NET_WM_ALLOWED_ACTIONS "$action" && fail "openbox offers $action"
done

# Motif hints: flags, functions, decorations. Functions: close 0x20, minimise 0x08,
# maximise 0x10; decorations: title 0x08, minimise 0x20, maximise 0x40.
read -r flags functions decorations _ < <(grep '^_MOTIF_WM_HINTS' <<<"$properties" |
                                         sed 's/.*= //; s/,//g')
[ -n "${decorations:-}" ] || fail "no Motif hints"
(( (flags & 3) == 3 )) || fail "the Motif hints give no functions or decorations"
(( (functions & 0x20) && !(functions & 0x18) )) || fail "Motif functions $functions"
(( (decorations & 0x08) && !(decorations & 0x60) )) || fail "Motif decorations $decorations"

# A title bar: openbox's frame is taller above the box than below it.
read -r left right top bottom < <(grep '^_NET_FRAME_EXTENTS' <<<"$properties" | sed 's/.*= //; s/,//g')
(( ${top:-0} > ${bottom:-0} )) || fail "no title bar (frame $left $right $top $bottom)"
echo "the error box offers close only"
