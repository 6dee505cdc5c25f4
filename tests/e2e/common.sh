# Sourced by the end-to-end scripts and tools/bench-latency: a work folder and a private message
# link that are removed on exit, background programs whose output lines are stamped in ms, and the
# suite's layout with the module in it. Every address on the link is this machine's own, so no
# datagram leaves it.

WORK=$(mktemp -d "${TMPDIR:-/tmp}/sound-e2e-XXXXXX")
# A private link: its own program list, port mutexes and lock folder; no display, no sound card.
export VORN_IPC_TAG="_e2e_$$"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
  rm -f "/dev/shm/IPlist$VORN_IPC_TAG"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$WORK/run"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
mkdir -m 0700 "$XDG_RUNTIME_DIR"

fail() {
  echo "FAIL: $*" >&2
  for log in "$WORK"/*.log; do echo "--- $(basename "$log")" >&2; cat "$log" >&2; done
  exit 1
}

# The time in ms, from the shell itself: a program started for every stamp would take longer
# than the lines of a burst take to arrive, and the stamps would lag behind.
now_ms() {
  local t=${EPOCHREALTIME/[.,]/}
  echo "${t%???}"
}

# Runs a program in the background with each line of its output stamped with the time in ms.
stamp() {
  local line t
  while IFS= read -r line; do
    t=${EPOCHREALTIME/[.,]/}
    echo "${t%???} $line"
  done
}
stamped() {
  local log=$1
  shift
  "$@" 2>"$log.err" > >(stamp >"$log") &
  PIDS+=($!)
}

# A private PulseAudio server with a null sink, everything of its own in $WORK/pulse: its address
# in PULSE_SERVER, its pid in PULSE_PID. Called again after it ended, it answers at the same
# address.
start_pulse() {
  local dir="$WORK/pulse"
  mkdir -p -m 0700 "$dir"
  export PULSE_SERVER="unix:$dir/native"
  HOME="$dir" PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir" \
    pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --realtime=no --high-priority=no "--log-target=file:$WORK/pulse.txt" \
    "--load=module-null-sink sink_name=vorn_e2e rate=48000 channels=2" \
    "--load=module-native-protocol-unix auth-anonymous=1 socket=$dir/native" &
  PULSE_PID=$!
  PIDS+=("$PULSE_PID")
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"
}

line_within() {  # file pattern seconds: true once a line of the file matches
  local deadline=$(($(now_ms) + $3 * 1000))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
wait_for_line() {  # file pattern seconds
  line_within "$@" || fail "no \"$2\" in $(basename "$1") within $3 s"
}

# The stamp of the first line of a stamped log that ends with the text.
stamp_of() { grep -- " $2\$" "$1" | head -1 | cut -d' ' -f1; }

# Prints n as the four bytes of a little-endian 32-bit number.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }

write_wav() {  # file ms: that long a WAV file of 8 kHz 16-bit mono silence
  local bytes=$(($2 * 16))
  mkdir -p "$(dirname "$1")"
  {
    printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '
    printf '\x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00'
    printf 'data'; le32 "$bytes"; head -c "$bytes" /dev/zero
  } >"$1"
}

# The suite's layout: the module in a folder of its own (the folder above is the suite's).
# The creation opens CRC.wav for the test player.
SUITE="$WORK/suite"
make_suite() {  # module
  mkdir -p "$SUITE/sound/Sounds"
  cp "$1" "$SUITE/sound/sound-module"
  write_wav "$SUITE/sound/Sounds/CRC.wav" 100
}

start_module() {  # [log file]; MODULE_LIMITS: prlimit options for the module, e.g. --fsize=BYTES;
  # MODULE_SECONDS: how long it may run (30 s)
  ${MODULE_LIMITS:+prlimit $MODULE_LIMITS} timeout "${MODULE_SECONDS:-30}" "$SUITE/sound/sound-module" >"${1:-$WORK/module.log}" 2>&1 &
  MODULE_PID=$!
  PIDS+=("$MODULE_PID")
}

# Sends SIGTERM and waits until the module has ended with status 0, at most the given ms (times
# E2E_TIME_SCALE, for builds whose instrumentation slows the module down).
terminate_module() {  # longest ms
  local limit=$(($1 * ${E2E_TIME_SCALE:-1})) sent_at status=0
  sent_at=$(now_ms)
  kill -TERM "$MODULE_PID"
  while kill -0 "$MODULE_PID" 2>/dev/null; do
    [ $(($(now_ms) - sent_at)) -le "$limit" ] || fail "the module did not end on SIGTERM"
    sleep 0.02
  done
  wait "$MODULE_PID" || status=$?
  [ "$status" -eq 0 ] || fail "the module ended with status $status"
}

# Sends the quit request from another program of the suite (type 20, suite-peer at $PEER), waits until the module has
# ended with status 0, and sets QUIT_MS to the time from the request to the end. E2E_TIME_SCALE multiplies the
# longest time, for builds whose instrumentation slows the module down.
quit_module() {  # longest ms that the module may take
  local limit=$(($1 * ${E2E_TIME_SCALE:-1}))
  stamped "$WORK/quit.log" timeout 10 "$PEER" --type 20 --msg 13 0x8047 0 0 --seconds 5
  wait_for_line "$WORK/quit.log" "sent msg 32839" 10
  local sent_at ended_at status=0
  sent_at=$(grep -- "sent msg 32839" "$WORK/quit.log" | head -1 | cut -d' ' -f1)
  while kill -0 "$MODULE_PID" 2>/dev/null; do
    [ $(($(now_ms) - sent_at)) -le $((limit + 2000)) ] || fail "the module did not end"
    sleep 0.02
  done
  ended_at=$(now_ms)
  wait "$MODULE_PID" || status=$?
  [ "$status" -eq 0 ] || fail "the module ended with status $status"
  QUIT_MS=$((ended_at - sent_at))
  [ "$QUIT_MS" -le "$limit" ] || fail "the module ended $QUIT_MS ms after the quit"
}
