# Installs the Debian packages the build and the tests need, when any is missing.
# Sourced by tools/run.sh and tools/test.sh; uses sudo when not run as root.
velmora_packages=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev qt6-base-dev
                  fonts-dejavu-core fonts-liberation zlib1g-dev gnuplot-nox python3-numpy
                  clang-14 libclang-rt-14-dev dpkg-dev file locales)
velmora_missing=()
for p in "${velmora_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || velmora_missing+=("$p")
done
if [ ${#velmora_missing[@]} -gt 0 ]; then
  velmora_sudo=""
  [ "$(id -u)" -eq 0 ] || velmora_sudo="sudo"
  $velmora_sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $velmora_sudo apt-get install -y --no-install-recommends "${velmora_missing[@]}"
fi
