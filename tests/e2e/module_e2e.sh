#!/usr/bin/env bash
# End to end: the module beside a stand-in simulator-interface library, on a private message
# link with suite-peer as the suite's server (type 1) and as the player-state receiver (type 24).
#
#   module_e2e.sh MODULE SUITE_PEER TARKEL_FS_SO
#
# Checks: the server receives the alive announcement (0x800B, 0, 7) about every 500 ms and type
# 24 the idle reports of both players; MSG_SOUND_QUIT (0x8047) ends the module within a second;
# the closing announcement (0x800B, 1, 7) arrives once; sounds.xml is written. Then, without
# CRC.wav: the failure is reported, and the module runs on without its link until SIGTERM closes it.
set -euo pipefail

MODULE=$1 PEER=$2 LIBRARY=$3
ALIVE_SECONDS=4         # how long the alive announcements are watched
QUIT_LIMIT_MS=1000      # the module must be gone this long after the quit went out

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

now_ms() { date +%s%3N; }

# Runs a program in the background with each line of its output stamped with the time in ms.
stamp() { while IFS= read -r line; do echo "$(now_ms) $line"; done; }
stamped() {
  local log=$1
  shift
  "$@" 2>"$log.err" > >(stamp >"$log") &
  PIDS+=($!)
}

wait_for_line() {  # file pattern seconds
  local deadline=$(($(now_ms) + $3 * 1000))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "no \"$2\" in $(basename "$1") within $3 s"
    sleep 0.05
  done
}

# The suite's layout: the module in a folder of its own, the library in the folder above it.
SUITE="$WORK/suite"
mkdir -p "$SUITE/sound/Sounds"
cp "$MODULE" "$SUITE/sound/sound-module"
cp "$LIBRARY" "$SUITE/Tarkel_FS.so"
# The creation opens CRC.wav for the test player: 0.1 s of 8 kHz 16-bit mono silence.
{
  printf 'RIFF'; printf '\x64\x06\x00\x00'; printf 'WAVEfmt '
  printf '\x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00'
  printf 'data'; printf '\x40\x06\x00\x00'; head -c 1600 /dev/zero
} >"$SUITE/sound/Sounds/CRC.wav"

stamped "$WORK/server.log" timeout 30 "$PEER" --type 1
wait_for_line "$WORK/server.log" "ready 1" 10
stamped "$WORK/states.log" timeout 30 "$PEER" --type 24
wait_for_line "$WORK/states.log" "ready 24" 10

timeout 30 "$SUITE/sound/sound-module" >"$WORK/module.log" 2>&1 &
MODULE_PID=$!
PIDS+=("$MODULE_PID")

ALIVE="msg 32779 0 7"
CLOSING="msg 32779 1 7"
wait_for_line "$WORK/server.log" "$ALIVE" 10
sleep "$ALIVE_SECONDS"

# Alive announcements: about every 500 ms over the watched time.
mapfile -t stamps < <(grep -- " $ALIVE\$" "$WORK/server.log" | cut -d' ' -f1)
count=${#stamps[@]}
[ "$count" -ge 5 ] || fail "only $count alive announcements in $ALIVE_SECONDS s"
mean=$(((stamps[count - 1] - stamps[0]) / (count - 1)))
[ "$mean" -ge 400 ] && [ "$mean" -le 650 ] || fail "alive announcements every $mean ms"
for state in "msg 32853 0 0" "msg 32853 1 0"; do
  n=$(grep -c -- " $state\$" "$WORK/states.log" || true)
  [ "$n" -ge 5 ] || fail "only $n idle reports \"$state\""
done

# The quit request, from another program of the suite.
stamped "$WORK/quit.log" timeout 10 "$PEER" --type 20 --msg 13 0x8047 0 0 --seconds 5
wait_for_line "$WORK/quit.log" "sent msg 32839" 10
sent_at=$(grep -- "sent msg 32839" "$WORK/quit.log" | head -1 | cut -d' ' -f1)
while kill -0 "$MODULE_PID" 2>/dev/null; do
  [ $(($(now_ms) - sent_at)) -le $((QUIT_LIMIT_MS + 2000)) ] || fail "the module did not end"
  sleep 0.02
done
ended_at=$(now_ms)
status=0
wait "$MODULE_PID" || status=$?
[ "$status" -eq 0 ] || fail "the module ended with status $status"
[ $((ended_at - sent_at)) -le "$QUIT_LIMIT_MS" ] || fail "the module ended $((ended_at - sent_at)) ms after the quit"

sleep 0.3  # the closing announcement is on its way to the server
n=$(grep -c -- " $CLOSING\$" "$WORK/server.log" || true)
[ "$n" -eq 1 ] || fail "$n closing announcements"
head -1 "$SUITE/sound/sounds.xml" 2>/dev/null | grep -qx "<Sounds>" || fail "no sounds.xml written"
tail -1 "$SUITE/sound/sounds.xml" | grep -qx "</Sounds>" || fail "sounds.xml incomplete"
echo "PASS: $count alive announcements every $mean ms; ended $((ended_at - sent_at)) ms after the quit"

# A second start without the test sound: the creation ends at it, so the link never starts.
rm "$SUITE/sound/Sounds/CRC.wav"
announced=$(grep -c -- " $ALIVE\$\| $CLOSING\$" "$WORK/server.log" || true)
timeout 30 "$SUITE/sound/sound-module" >"$WORK/no-test-sound.log" 2>&1 &
MODULE_PID=$!
PIDS+=("$MODULE_PID")
wait_for_line "$WORK/no-test-sound.log" "Sounds/CRC.wav" 10
sleep 2  # past the connect tick and a few poll ticks
kill -0 "$MODULE_PID" 2>/dev/null || fail "the module ended after the failed creation"
kill -TERM "$MODULE_PID"
status=0
wait "$MODULE_PID" || status=$?
[ "$status" -eq 0 ] || fail "the module without CRC.wav ended with status $status"
sleep 0.3  # whatever it sent is on its way to the server
[ "$(grep -c -- " $ALIVE\$\| $CLOSING\$" "$WORK/server.log" || true)" -eq "$announced" ] ||
  fail "the module without CRC.wav reached the server"
echo "PASS: without CRC.wav the failure was reported and the module ran on until closed"
