#!/usr/bin/env bash
# Steps per second of the desktop program against the command-line runner on the same run:
# plate velocity 0 and 20 particles, so every particle takes its full 100001 steps or
# nearly (2,000,020 lines in Output.plt), the window's initial switches (drag, Brownian,
# gravity). The window runs under Xvfb (1280x1024x24, no window manager). Each program is
# timed from its start (the runner's launch, the click on "Run") until Output.plt is
# complete, that is closed after the last step, so the replot that follows is not counted.
# The two alternate REPEATS times; the medians, the best runs and their ratios are printed,
# and the medians per second of processor time.
#   bash tools/window_speed.sh [REPEATS]    (default 3; needs Xvfb, xdotool, python3)
# The runs write their files in a directory under TMPDIR (default /tmp).
# The programs are built in build/ if they are not there yet. Nothing here runs in CI.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
repeats="${1:-3}"
build="${VELMORA_BUILD:-$root/build}"
if [ ! -x "$build/velmora" ] || [ ! -x "$build/velmora-batch" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j2 --target velmora velmora-batch
fi

work="$(mktemp -d -t velmora-speed-XXXXXX)"
# Xvfb picks a free display number and writes it to descriptor 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb

cd "$work"
python3 - "$build" "$repeats" <<'PY'
import ctypes, os, select, statistics, struct, subprocess, sys, time

build, repeats = sys.argv[1], int(sys.argv[2])
timeout = 300.0  # s, for one run

# Output.plt is complete when the program closes it after the last step (it opens it again
# to read it back): the kernel reports that close through inotify.
IN_CLOSE_WRITE = 0x8
libc = ctypes.CDLL(None, use_errno=True)
watch = libc.inotify_init1(os.O_NONBLOCK)
if watch < 0 or libc.inotify_add_watch(watch, b".", IN_CLOSE_WRITE) < 0:
    sys.exit("inotify is not available")

def drain():
    try:
        while os.read(watch, 65536):
            pass
    except BlockingIOError:
        pass

def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

def wait_complete(start, process):
    """Seconds from start until the program closes Output.plt, the lines in it, and the
    processor time the program has used by then."""
    while True:
        ready, _, _ = select.select([watch], [], [], 0.05)
        now = time.monotonic()
        if ready:
            data = os.read(watch, 65536)
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
                offset += 16 + length
                if mask & IN_CLOSE_WRITE and name == b"Output.plt":
                    return (now - start, os.stat("Output.plt").st_size // 48,
                            cpu_seconds(process.pid))
        if process.poll() is not None:
            sys.exit(f"the program ended with status {process.returncode} "
                     "before Output.plt was complete")
        if now - start > timeout:
            sys.exit(f"Output.plt was not complete after {timeout:.0f} s")

def xdo(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout

def remove_outputs():
    for name in ("Output.plt", "Outplot.plt"):
        if os.path.exists(name):
            os.remove(name)
    drain()

def batch_run():
    remove_outputs()
    start = time.monotonic()
    process = subprocess.Popen([f"{build}/velmora-batch", "--velocity", "0", "--particles", "20"],
                               stdout=subprocess.DEVNULL)
    result = wait_complete(start, process)
    if process.wait() != 0:
        sys.exit(f"velmora-batch ended with status {process.returncode}")
    return result

# With no window manager the window sits at its designed place, 155, 10, with no frame,
# and its controls at their designed places at 96 dpi.
LEFT, TOP = 155, 10
def click(x, y):
    xdo("mousemove", str(LEFT + x), str(TOP + y), "click", "1")

def type_into(x, y, text):
    click(x, y)
    xdo("key", "ctrl+a")
    xdo("type", "--delay", "20", text)

def window_run():
    remove_outputs()
    process = subprocess.Popen([f"{build}/velmora"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        xdo("search", "--sync", "--onlyvisible", "--name", "^Velmora$")
        time.sleep(0.5)
        type_into(184 + 136 + 28, 480 + 48 + 10, "0")   # Velocity
        type_into(184 + 136 + 28, 480 + 120 + 10, "20")  # NumParticle
        cpu = cpu_seconds(process.pid)
        start = time.monotonic()
        click(448 + 37, 608 + 12)                          # Run
        seconds, steps, cpu_end = wait_complete(start, process)
        result = seconds, steps, cpu_end - cpu
        # Let the run wind up before the program is ended.
        while any(os.readlink(f"/proc/{process.pid}/fd/{fd}").endswith(".plt")
                  for fd in os.listdir(f"/proc/{process.pid}/fd")):
            time.sleep(0.05)
        return result
    finally:
        process.terminate()
        process.wait()

# Steps per second of each run. A particle may end short of its 100001 steps (Brownian
# motion can carry it past x = 7.5 um), so the steps are counted in the file. Steps per
# second of processor time are shown beside: on a busy machine they vary less.
rates = {"velmora-batch": ([], []), "window": ([], [])}
for i in range(repeats):
    line = f"run {i + 1}:"
    for name, run in (("velmora-batch", batch_run), ("window", window_run)):
        seconds, steps, cpu = run()
        rates[name][0].append(steps / seconds)
        rates[name][1].append(steps / cpu)
        line += (f"  {name} {steps / seconds / 1e6:.3f} M steps/s ({steps} in {seconds:.2f} s, "
                 f"{cpu:.2f} s of processor)")
    print(line, flush=True)
# On a busy machine the best run is the one least disturbed by other work.
for label, pick, kind in (("median", statistics.median, 0), ("best", max, 0),
                          ("median per processor second", statistics.median, 1)):
    b, w = pick(rates["velmora-batch"][kind]), pick(rates["window"][kind])
    print(f"{label}: velmora-batch {b / 1e6:.3f} M steps/s, window {w / 1e6:.3f} M steps/s, "
          f"window/batch {w / b:.2f}")
PY
