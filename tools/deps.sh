# Installs the Debian packages that are missing, with apt-get (through sudo when not root).
# Sourced by tools/run.sh and tools/test.sh:
#   velmora_install program    what building and running the programs needs (matplotlib
#                              for velmora-plot-study, which the study program calls; pybind11,
#                              numpy, pandas, tqdm and ipywidgets for the Python module; xcb
#                              for the error box's title bar under openbox)
#   velmora_install tests      that, and what the tests, benchmarks and fuzz targets need
#                              (Xvfb, openbox and xprop for the error box under a window manager;
#                              markdown-it for reading the manual's pages)
#   velmora_install desktop    what building and running the programs needs, and what the
#                              scripts that drive the window under Xvfb need (not CI's)
velmora_program_packages=(cmake g++ make pkg-config qt6-base-dev zlib1g-dev libhwy-dev
                          fonts-dejavu-core fonts-liberation python3-matplotlib help2man
                          python3-dev pybind11-dev python3-pybind11 python3-numpy
                          python3-pandas python3-tqdm python3-ipywidgets libxcb1-dev)
velmora_test_packages=(libgtest-dev libbenchmark-dev gnuplot-nox python3-numpy
                       clang-14 libclang-rt-14-dev dpkg-dev file locales man-db
                       slurm-wlm munge python3-pytest jupyter-nbconvert python3-ipykernel
                       xvfb openbox x11-utils python3-markdown-it)
velmora_desktop_packages=(xvfb xdotool x11-utils openbox)

velmora_install() {
  local wanted=("${velmora_program_packages[@]}")
  [ "$1" = tests ] && wanted+=("${velmora_test_packages[@]}")
  [ "$1" = desktop ] && wanted+=("${velmora_desktop_packages[@]}")
  local missing=() p
  for p in "${wanted[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
