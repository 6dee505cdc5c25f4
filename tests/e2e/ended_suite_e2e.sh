#!/usr/bin/env bash
# End to end: the module started over a program list that a suite which has ended left behind.
# A suite of suite-peers (the server, type 1, and a player-state receiver, type 24) runs on a
# link of its own; a copy of its list, naming both of them, is put where the module's link keeps
# its list, with no program holding it: what a suite leaves when all of its programs have ended.
#
#   ended_suite_e2e.sh MODULE SUITE_PEER TARKEL_FS_SO
#
# Checks: the module empties that list, and neither of the listed programs, both listening,
# receives anything from it (not its registration, alive announcements or idle reports, which
# it sends every 500 ms beside the stand-in simulator-interface library).
set -euo pipefail

MODULE=$1 PEER=$2 LIBRARY=$3
WATCH_SECONDS=2         # four alive periods

source "$(dirname "$0")/common.sh"

LIST="/dev/shm/IPlist$VORN_IPC_TAG"
ENDED_TAG="${VORN_IPC_TAG}_ended"
ENDED_LIST="/dev/shm/IPlist$ENDED_TAG"
trap 'cleanup; rm -f "$ENDED_LIST"' EXIT

make_suite "$MODULE"
cp "$LIBRARY" "$SUITE/Tarkel_FS.so"

VORN_IPC_TAG=$ENDED_TAG stamped "$WORK/server.log" timeout 30 "$PEER" --type 1
wait_for_line "$WORK/server.log" "ready 1" 10
VORN_IPC_TAG=$ENDED_TAG stamped "$WORK/states.log" timeout 30 "$PEER" --type 24
wait_for_line "$WORK/states.log" "ready 24" 10

entry_type() {  # list entry: the entry's instrument type
  od -An -t d4 -j $((128 + 12 * $2)) -N 4 "$1" | tr -d ' '
}
deadline=$(($(now_ms) + 10000))
until [ "$(entry_type "$ENDED_LIST" 1)" = 24 ]; do
  [ "$(now_ms)" -lt "$deadline" ] || fail "the program of type 24 was not listed"
  sleep 0.05
done
cp "$ENDED_LIST" "$LIST"

start_module
deadline=$(($(now_ms) + 10000))
until cmp -s -n 1328 "$LIST" /dev/zero; do
  [ "$(now_ms)" -lt "$deadline" ] || fail "the module did not empty the list that it found"
  kill -0 "$MODULE_PID" 2>/dev/null || fail "the module ended"
  sleep 0.05
done
sleep "$WATCH_SECONDS"
kill -0 "$MODULE_PID" 2>/dev/null || fail "the module ended"

for log in server states; do
  if grep -v " ready " "$WORK/$log.log" | grep -q .; then fail "the module reached $log"; fi
done
[ "$(entry_type "$ENDED_LIST" 2)" = 0 ] || fail "the module registered with the ended suite's server"
echo "PASS: the list of the ended suite was emptied and its programs heard nothing in $WATCH_SECONDS s"
