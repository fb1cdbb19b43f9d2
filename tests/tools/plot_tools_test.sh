#!/usr/bin/env bash
# The trajectory files read back by the tools users plot them with: numpy.loadtxt (Debian's
# python3-numpy, hence /usr/bin/python3) and gnuplot must both get exactly the values
# written, and the fates file loads in numpy.
# usage: plot_tools_test.sh VELMORA_BATCH
set -euo pipefail
batch=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Brownian motion, so x and y vary in every digit and cross exponents.
"$batch" --particles 3 --diameter 0.3 --seed 7 --fates fates.csv --out "$work" \
  >"$work/summary" 2>"$work/stderr" || fail "velmora-batch: $(cat "$work/stderr")"
[ ! -s "$work/stderr" ] || fail "standard error is no terminal, yet the runner wrote to it"

# gnuplot's view of the file: the number of records, the extremes and one line inside.
gnuplot -e "set print '-'; stats '$work/Output.plt' using 1:2 nooutput;
            print sprintf('%d %.17g %.17g %.17g %.17g', STATS_records, STATS_min_x, STATS_max_x, STATS_min_y, STATS_max_y);
            stats '$work/Output.plt' every ::57::57 using 1:2 nooutput;
            print sprintf('%.17g %.17g', STATS_min_x, STATS_min_y)" \
  >"$work/gnuplot" 2>"$work/gnuplot.err" || fail "gnuplot: $(cat "$work/gnuplot.err")"

/usr/bin/python3 - "$work" <<'PY' || fail "numpy or gnuplot read other values than were written"
import sys
import numpy

work = sys.argv[1]
xy = numpy.loadtxt(work + "/Output.plt")

# The written values, each 23-character field parsed on its own by Python's float().
with open(work + "/Output.plt", "rb") as f:
    lines = f.read().decode("ascii").split("\r\n")
assert lines.pop() == "", "the last line ends in CR LF"
assert all(len(line) == 46 for line in lines)
written = numpy.array([[float(line[:23]), float(line[23:])] for line in lines])
assert xy.shape == written.shape, (xy.shape, written.shape)
assert (xy == written).all(), "numpy.loadtxt"

with open(work + "/gnuplot") as f:
    stats, row = [[float(v) for v in line.split()] for line in f.read().splitlines()]
assert stats == [len(written), written[:, 0].min(), written[:, 0].max(),
                 written[:, 1].min(), written[:, 1].max()], ("gnuplot stats", stats)
assert row == list(written[57]), ("gnuplot line 57", row)

# The fates file: one row per particle, and their steps are the lines written.
fates = numpy.loadtxt(work + "/fates.csv", delimiter=",", skiprows=1, usecols=(0, 2, 3, 4, 5))
assert fates.shape == (3, 5), fates.shape
assert fates[:, 1].sum() == len(written)
PY
echo "plot tools: numpy.loadtxt and gnuplot read $(wc -l <"$work/Output.plt") lines back exactly"
