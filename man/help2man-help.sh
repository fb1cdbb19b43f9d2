#!/bin/sh
# help2man runs this in place of a program (VELMORA_MAN_PROGRAM): the program's own output,
# with a usage block that help2man reads as the synopsis. help2man takes only "Usage:" and
# a form on one line; the programs print "usage:" and wrap the form over indented lines.
set -e
"$VELMORA_MAN_PROGRAM" "$@" | awk '
  NR == 1 && sub(/^usage:/, "Usage:") { form = $0; next }
  form != "" && /^[ \t]+\[/ { sub(/^[ \t]+/, " "); form = form $0; next }
  form != "" { print form; form = "" }
  { print }
  END { if (form != "") print form }'
