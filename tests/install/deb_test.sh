#!/usr/bin/env bash
# Builds the Debian package with CPack and checks its contents, its dependencies and that
# the runner and the study figures script inside it start. Installing it needs root and changes the machine, so that
# is left to a person (dpkg -i, velmora-batch --help, dpkg -r).
# usage: deb_test.sh BUILD_DIR gui|nogui [python|nopython]; exits 77 (skipped) when the
# packaging tools are missing.
set -euo pipefail
build=$1
gui=$2
python=${3:-nopython}
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/velmora_*.deb)
contents=$(dpkg-deb --contents "$deb")
paths=(./usr/bin/velmora-batch ./usr/bin/velmora-plot-study
       ./usr/share/man/man1/velmora-batch.1.gz)
[ "$gui" = nogui ] || paths+=(./usr/bin/velmora ./usr/share/applications/velmora.desktop
                            ./usr/share/icons/hicolor/{16x16,32x32,48x48}/apps/velmora.png)
[ "$python" = nopython ] || paths+=(./usr/lib/python3/dist-packages/velmora/__init__.py)
for path in "${paths[@]}"; do
  grep -q " $path\$" <<<"$contents" || fail "$path not in the package"
done
depends=$(dpkg-deb --field "$deb" Depends)
grep -q libc6 <<<"$depends" || fail "no dependency on the C library: $depends"
grep -q zlib1g <<<"$depends" || fail "no dependency on zlib: $depends"
[ "$gui" = nogui ] || grep -q libqt6widgets6 <<<"$depends" || fail "no dependency on Qt Widgets: $depends"
grep -q python3-matplotlib <<<"$depends" || fail "no dependency on matplotlib: $depends"

dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/velmora-batch" --help | grep -q '^usage: velmora-batch' || fail "velmora-batch --help"
"$work/root/usr/bin/velmora-plot-study" --help | grep -q '^usage: velmora-plot-study' ||
  fail "velmora-plot-study --help"
if [ "$python" = python ]; then
  grep -q 'dist-packages/velmora/_core\..*\.so$' <<<"$contents" || fail "the module's core is not in the package"
  grep -q python3-numpy <<<"$depends" || fail "no dependency on numpy: $depends"
  # study() and to_pandas() need pandas; progress=True's bar is tqdm's.
  grep -q python3-pandas <<<"$depends" || fail "no dependency on pandas: $depends"
  recommends=$(dpkg-deb --field "$deb" Recommends)
  grep -q python3-tqdm <<<"$recommends" || fail "python3-tqdm not recommended: $recommends"
  # Debian's python3 as it would find the installed package.
  PYTHONPATH="$work/root/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
    'import velmora; assert velmora.run(particles=10, seed=1).summary["particles"] == 10' ||
    fail "import velmora from the package"
fi
echo "deb: $(basename "$deb"), Depends: $depends"
