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

PIPEWIRE_PACKAGES=(pipewire pipewire-pulse wireplumber dbus-daemon)

# start_pipewire DIR LOGS: PipeWire's three daemons in a runtime folder of their own (DIR/run)
# with their own session bus, on the packaged configuration, their output added to LOGS;
# pipewire-pulse takes its socket where PulseAudio would (native in PULSE_RUNTIME_PATH). The graph
# runs in pipewire, the clients' streams in pipewire-pulse; WirePlumber only links them. Their pids
# in PIPEWIRE_PIDS (the bus's among them), those of the two that serve the streams in
# PIPEWIRE_SERVERS. Called again after they ended, it starts them afresh in the same folder.
start_pipewire() {
  local dir=$1 logs=$2 run="$1/run" program
  mkdir -p -m 0700 "$run"
  # What the last ones left would pass for their sockets being ready.
  rm -f "$dir/bus" "$run/pipewire-0"
  dbus-daemon --session --nofork --address="unix:path=$dir/bus" >>"$logs/dbus.txt" 2>&1 &
  PIPEWIRE_PIDS=($!)
  PIPEWIRE_SERVERS=()
  for _ in $(seq 100); do [ -S "$dir/bus" ] && break; sleep 0.05; done
  for program in pipewire wireplumber pipewire-pulse; do
    env XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" \
      XDG_DATA_HOME="$dir/data" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus" "$program" >>"$logs/$program.txt" 2>&1 &
    PIPEWIRE_PIDS+=($!)
    [ "$program" = wireplumber ] || PIPEWIRE_SERVERS+=($!)
    # WirePlumber and pipewire-pulse connect to pipewire's socket.
    [ "$program" != pipewire ] || for _ in $(seq 100); do [ -S "$run/pipewire-0" ] && break; sleep 0.05; done
  done
}
