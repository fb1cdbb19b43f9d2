#!/usr/bin/env bash
# The manual page as man shows it: it renders without a formatter warning, has the sections a
# reader looks for, its synopsis names every option of the program's usage (so a change of
# the help text that help2man no longer reads as a synopsis is caught), and it states the
# seed rule. The extra sections of both pages (man/*.h2m) name no force, option or default
# that the programs and the run's table (printed by VOCABULARY, a test tool) do not hold.
# usage: man_page_test.sh PROGRAM PAGE VOCABULARY STUDY_PROGRAM
set -euo pipefail
program=$1
page=$2
vocabulary=$3
study=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

command -v man >/dev/null || fail "man not installed (Debian package man-db)"
[ -f "$page" ] || fail "$page was not built"
# No hyphenation or justification, and a wide line, so that each phrase is found whole.
LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings --nh --nj -l "$page" >"$work/page" 2>"$work/warnings" ||
  fail "man -l $page: $(cat "$work/warnings")"
[ ! -s "$work/warnings" ] || fail "man -l $page warns: $(cat "$work/warnings")"

# section NAME: the lines of the rendered section NAME, without their indent.
section() {
  awk -v name="$1" '/^[A-Z]/ { inside = ($0 == name); next } inside { sub(/^ +/, ""); print }' \
    "$work/page"
}
for name in NAME SYNOPSIS DESCRIPTION "RANDOM SEEDS"; do
  [ -n "$(section "$name")" ] || fail "no section $name in $page"
done

# Every option of the usage (the lines up to the first one that starts with no space or
# bracket after the first) in the synopsis.
# A line may break after the hyphen inside an option (--no-|trajectories): join those first.
synopsis=$(section SYNOPSIS | sed -e ':a' -e '/-$/{N;s/-\n *\([a-z]\)/-\1/;ba' -e '}')
options=$("$program" --help | awk 'NR > 1 && !/^[ \t]+\[/ { exit } { print }' |
          grep -o -- '--[a-z-]*' | sort -u)
[ -n "$options" ] || fail "no options in the usage of $program --help"
for option in $options; do
  grep -q -- "\\[$option[] ]" <<<"$synopsis" || fail "the synopsis lacks $option: $synopsis"
done

# The phrases of the page that a reader relies on, as man shows them.
expected=(
  "NAME|velmora-batch - simulate sub-micrometre particles in a shear flow, without a window"
  "RANDOM SEEDS|k = (i - 1) × 2^17 + j"
  "RANDOM SEEDS|z = S + k × 0x9E3779B97F4A7C15"
  "RANDOM SEEDS|seed = z xor (z >> 31)"
)
for entry in "${expected[@]}"; do
  name=${entry%%|*}
  phrase=${entry#*|}
  section "$name" | grep -qF -- "$phrase" || fail "section $name lacks '$phrase'"
done
# The help itself goes through the same check first, so a checker blind to the way the help
# writes its defaults shows up as no default checked.
"$vocabulary" >"$work/vocabulary"
"$program" --help >"$work/help-batch"
"$study" --help >"$work/help-study"
for pair in "help-batch:velmora-batch" "help-study:velmora-study"; do
  help=${pair%%:*}
  h2m=$here/../../man/${pair#*:}.h2m
  /usr/bin/python3 "$here/h2m_vocabulary.py" "$work/vocabulary" "$work/$help" - "$h2m" \
    >/dev/null || fail "$(basename "$h2m") names what the programs do not have"
done
help_checked=$(/usr/bin/python3 "$here/h2m_vocabulary.py" "$work/vocabulary" "$work/help-batch" -)
grep -q ' [1-9][0-9]* defaults checked' <<<"$help_checked" ||
  fail "the vocabulary check finds no default in the runner's help: $help_checked"
echo "man: $(basename "$page") renders, with the synopsis of every option and the seed rule;" \
  "the .h2m sections name only the table's forces, fields and defaults"
