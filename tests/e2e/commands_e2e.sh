#!/usr/bin/env bash
# End to end: the suite's commands to the module on a private message link, with suite-peer as
# the suite's server (type 1), as the player-state receiver (type 24) and as the sound-list
# receiver (type 17). The module runs without the simulator-interface library, so that its
# 500 ms timer never starts and every player-state report comes from the players themselves.
#
#   commands_e2e.sh MODULE SUITE_PEER
#
# Checks: a play command on MSG_SOUND_FWC (0x803E, entry 23, once) gives the busy report
# (0x8055, 0, 1) at type 24, then the idle report (0x8055, 0, 0) once the sound has played out;
# a sound-list request (0x803F, 159, the request code) gives the whole list at type 17: the row
# count and four messages per row, in row order; the module still quits with status 0.
set -euo pipefail

MODULE=$1 PEER=$2
CHIME_ENTRY=23          # "SingleChime.wav"
CHIME_MS=1200           # its length
LIST_REQUEST=0x534E444C # the code agreed with the program that asks for the list
ROWS=121                # the sound table with the cabin announcements
QUIT_LIMIT_MS=2000      # without the library the quit waits for the 1 s connection timer

source "$(dirname "$0")/common.sh"

make_suite "$MODULE"
write_wav "$SUITE/sound/Sounds/SingleChime.wav" "$CHIME_MS"
# Its presence alone makes the table the one with the cabin announcements.
write_wav "$SUITE/sound/Sounds/Selvora/consigne.wav" 100

stamped "$WORK/server.log" timeout 30 "$PEER" --type 1
wait_for_line "$WORK/server.log" "ready 1" 10
stamped "$WORK/states.log" timeout 30 "$PEER" --type 24
stamped "$WORK/list.log" timeout 30 "$PEER" --type 17
wait_for_line "$WORK/states.log" "ready 24" 10
wait_for_line "$WORK/list.log" "ready 17" 10

start_module

# The play command; suite-peer sends it once the module is in the program list.
BUSY="msg 32853 0 1"
IDLE="msg 32853 0 0"
stamped "$WORK/play.log" timeout 10 "$PEER" --type 20 --msg 13 0x803E "$CHIME_ENTRY" 1 --seconds 5
wait_for_line "$WORK/play.log" "sent msg 32830" 10
wait_for_line "$WORK/states.log" "$IDLE" 10
grep -- " msg 32853 " "$WORK/states.log" | head -1 | grep -q -- " $BUSY\$" ||
  fail "the first player-state report is not \"$BUSY\""
played=$(($(stamp_of "$WORK/states.log" "$IDLE") - $(stamp_of "$WORK/states.log" "$BUSY")))
# The player reads ahead of what is heard, so the end is seen a little early.
[ "$played" -ge $((CHIME_MS * 3 / 4)) ] && [ "$played" -le $((CHIME_MS + 2000)) ] ||
  fail "idle $played ms after busy for a sound of $CHIME_MS ms"

# The sound-list request, as the program of type 17 would send it.
stamped "$WORK/request.log" timeout 10 "$PEER" --type 20 --msg 13 0x803F 159 "$LIST_REQUEST" --seconds 5
wait_for_line "$WORK/request.log" "sent msg 32831" 10
# The last message, or whatever came instead within the time, then a pause for anything more.
line_within "$WORK/list.log" " msg 32832 $((2000 + ROWS)) " 10 || true
sleep 0.3
# One line a message: the count (the grid's rows, the header row included), then per row r its
# name "r@file name without .wav", volume (160 + r), enablement (1000 + r) and mute (2000 + r).
cut -d' ' -f2- "$WORK/list.log" | grep -v '^ready ' >"$WORK/list.txt"
awk -v rows="$ROWS" '
  function want(line) {
    if ($0 == line) return
    printf "message %d is \"%s\", not \"%s\"\n", NR, $0, line
    bad = 1
    exit 1
  }
  NR == 1 { want("msg 32832 159 " (rows + 1)); next }
  {
    r = int((NR - 2) / 4) + 1
    step = (NR - 2) % 4
    if (step == 0 && index($0, "text 32832 " r "@") != 1) want("text 32832 " r "@...")
    if (step == 1) want("msg 32832 " (160 + r) " 100")
    if (step == 2) want("msg 32832 " (1000 + r) " 1")
    if (step == 3) want("msg 32832 " (2000 + r) " 0")
  }
  END {
    if (!bad && NR != 1 + 4 * rows) { printf "%d messages, not %d\n", NR, 1 + 4 * rows; exit 1 }
  }' "$WORK/list.txt" >"$WORK/list-check.txt" || fail "sound list: $(cat "$WORK/list-check.txt")"
# Rows count from 1 (entry 23 is row 24); a missing bell.wav leaves row 74 without a name.
for name in 1@2500 24@SingleChime 25@CRC 74@ "115@EXTERNAL HORN" 116@consigne 121@turbulence; do
  grep -qx -- "text 32832 $name" "$WORK/list.txt" || fail "no \"$name\" in the sound list"
done
# Seconds after the sound's end: nothing else has reported a player's state, nor sent the list there.
reports=$(grep -c -- " msg 32853 " "$WORK/states.log" || true)
[ "$reports" -eq 2 ] || fail "$reports player-state reports, not the busy and the idle one"
if grep -q -- " msg 32832 " "$WORK/states.log"; then fail "the sound list reached type 24"; fi

quit_module "$QUIT_LIMIT_MS"
echo "PASS: idle $played ms after busy; $(wc -l <"$WORK/list.txt") list messages; ended $QUIT_MS ms after the quit"
