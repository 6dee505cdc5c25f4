# Shared by the project's scripts: installs the Debian packages that the build, the tests and
# the demo need, when any is missing.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PACKAGES=(cmake g++ clang libclang-rt-14-dev pkg-config qt6-base-dev libsdl2-dev libsndfile1-dev
  libpugixml-dev libpulse-dev libgtest-dev libbenchmark-dev espeak-ng sox pulseaudio xvfb
  libasound2-plugins libasound2-dev)

ensure_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }
