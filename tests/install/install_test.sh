#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop and a shell need:
# both programs, the runner's manual page, the desktop entry, the icon in three sizes, a
# runner whose --help is the text docs/batch.md shows, and the study figures script drawing a
# study.
# usage: install_test.sh BUILD_DIR SOURCE_DIR gui|nogui [python|nopython]
set -euo pipefail
build=$1
source=$2
gui=$3
python=${4:-nopython}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$prefix/bin/velmora-batch" ] || fail "bin/velmora-batch missing"
[ -x "$prefix/bin/velmora-plot-study" ] || fail "bin/velmora-plot-study missing"
# man finds the page through the PATH: bin/ on it brings share/man with it.
page=$(unset MANPATH; PATH="$prefix/bin:$PATH" man -w velmora-batch 2>&1) &&
  [ "$page" = "$prefix/share/man/man1/velmora-batch.1.gz" ] ||
  fail "man -w velmora-batch finds '$page', not share/man/man1/velmora-batch.1.gz"
if [ "$gui" = gui ]; then
  [ -x "$prefix/bin/velmora" ] || fail "bin/velmora missing"
  desktop=$prefix/share/applications/velmora.desktop
  [ -f "$desktop" ] || fail "share/applications/velmora.desktop missing"
  grep -qx 'Exec=velmora' "$desktop" || fail "desktop entry does not start velmora"
  grep -qx 'Icon=velmora' "$desktop" || fail "desktop entry does not name the icon"
  grep -qx 'Type=Application' "$desktop" || fail "desktop entry is no application"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop entry does not validate"
  fi
  for size in 16 32 48; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/velmora.png
    [ -f "$icon" ] || fail "icon ${size}x${size} missing"
    # PNG signature, then the IHDR chunk's width and height (big-endian) at bytes 16..23.
    header=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
    [ "${header:0:16}" = 89504e470d0a1a0a ] || fail "icon ${size}x${size} is no PNG"
    dims=$(printf '%08x%08x' "$size" "$size")
    [ "${header:32:16}" = "$dims" ] || fail "icon ${size}x${size} has other dimensions"
  done
fi

# The installed runner works on its own and its help is the one docs/batch.md shows: a
# whole code block of that page, line for line.
help=$("$prefix/bin/velmora-batch" --help)
/usr/bin/python3 - "$source/docs/batch.md" "$help" <<'PY' || fail "docs/batch.md does not show velmora-batch --help"
import sys
page = open(sys.argv[1], encoding="utf-8").read()
block = "\n```text\n" + "".join(line + "\n" for line in sys.argv[2].splitlines()) + "```\n"
sys.exit(0 if block in page else 1)
PY
# The installed figures script runs on its own (Debian's python3 and matplotlib) and draws
# the six figures of a study.
figures=$prefix/figures
"$prefix/bin/velmora-plot-study" --out "$figures" "$source/tests/study/diameter_sweep.csv" ||
  fail "velmora-plot-study on a study table"
for figure in deposition diffusion residence; do
  for ext in png svg; do
    [ -s "$figures/$figure.$ext" ] || fail "velmora-plot-study wrote no $figure.$ext"
  done
done
# A prefix of one's own (~/.local, say) gets the package in the site-packages of Debian's
# python3's version, where that python3 looks for a user's packages.
if [ "$python" = python ]; then
  site=$prefix/$(/usr/bin/python3 -c 'import sys; print("lib/python%d.%d/site-packages" % sys.version_info[:2])')
  [ -f "$site/velmora/__init__.py" ] || fail "the velmora package is not in $site"
  PYTHONPATH=$site /usr/bin/python3 -c \
    'import velmora; assert velmora.run(particles=10, seed=1).summary["particles"] == 10' ||
    fail "import velmora from the installed tree"
fi
echo "install: all files in place under a temporary prefix"
