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

source "$(dirname "$0")/common.sh"

make_suite "$MODULE"
# The stand-in library in the folder above the module's, where the suite keeps it.
cp "$LIBRARY" "$SUITE/Tarkel_FS.so"

stamped "$WORK/server.log" timeout 30 "$PEER" --type 1
wait_for_line "$WORK/server.log" "ready 1" 10
stamped "$WORK/states.log" timeout 30 "$PEER" --type 24
wait_for_line "$WORK/states.log" "ready 24" 10

start_module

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
quit_module "$QUIT_LIMIT_MS"

sleep 0.3  # the closing announcement is on its way to the server
n=$(grep -c -- " $CLOSING\$" "$WORK/server.log" || true)
[ "$n" -eq 1 ] || fail "$n closing announcements"
head -1 "$SUITE/sound/sounds.xml" 2>/dev/null | grep -qx "<Sounds>" || fail "no sounds.xml written"
tail -1 "$SUITE/sound/sounds.xml" | grep -qx "</Sounds>" || fail "sounds.xml incomplete"
echo "PASS: $count alive announcements every $mean ms; ended $QUIT_MS ms after the quit"

# A second start without the test sound: the creation ends at it, so the link never starts.
rm "$SUITE/sound/Sounds/CRC.wav"
announced=$(grep -c -- " $ALIVE\$\| $CLOSING\$" "$WORK/server.log" || true)
start_module "$WORK/no-test-sound.log"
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
