#!/usr/bin/env bash
# End to end: the module on a private PulseAudio server that is stopped (SIGSTOP), as a hung
# server or a socket that accepts and never answers would be.
#
#   stopped_server_e2e.sh MODULE SUITE_PEER TARKEL_FS_SO
#
# Checks: against the stopped server the first alive announcement comes no more than a second
# later than against a working one; SIGTERM ends the module within a second while it waits on
# the server at its start and while it runs on its silent outputs, at most a second later than
# at the same moment of a start on a working server.
set -euo pipefail

MODULE=$1 PEER=$2 LIBRARY=$3
LATER_LIMIT_MS=$((1000 * ${E2E_TIME_SCALE:-1}))   # the stopped server's cost at the start
TERM_LIMIT_MS=$((1000 * ${E2E_TIME_SCALE:-1}))    # from SIGTERM to the module's end

source "$(dirname "$0")/common.sh"
command -v pulseaudio >/dev/null || { echo "SKIP: no PulseAudio here"; exit 0; }

export HOME="$WORK/pulse" PULSE_RUNTIME_PATH="$WORK/pulse" PULSE_STATE_PATH="$WORK/pulse" SDL_AUDIODRIVER=pulseaudio
start_pulse
SERVER_PID=$PULSE_PID
# A stopped server ends only once woken.
trap 'kill -CONT "$SERVER_PID" 2>/dev/null || true; cleanup' EXIT

make_suite "$MODULE"
cp "$LIBRARY" "$SUITE/Tarkel_FS.so"
stamped "$WORK/server.log" timeout 60 "$PEER" --type 1
wait_for_line "$WORK/server.log" "ready 1" 10
ALIVE="msg 32779 0 7"

# Starts the module and sets FIRST_ALIVE_MS to the time from its start to its first alive
# announcement.
first_alive() {  # log
  local before started deadline
  before=$(grep -c -- " $ALIVE\$" "$WORK/server.log" || true)
  started=$(now_ms)
  deadline=$((started + 10000))
  start_module "$1"
  until [ "$(grep -c -- " $ALIVE\$" "$WORK/server.log" || true)" -gt "$before" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "no alive announcement within 10 s"
    sleep 0.02
  done
  FIRST_ALIVE_MS=$(($(grep -- " $ALIVE\$" "$WORK/server.log" | sed -n "$((before + 1))p" | cut -d' ' -f1) - started))
}

# Sends SIGTERM and fails unless the module ends, with status 0 (or, before its handlers are
# in place, by the signal itself when allowed), within the limit.
terminate() {  # what the module was doing [allowed status [limit]]
  local sent status=0 limit=${3:-$TERM_LIMIT_MS}
  sent=$(now_ms)
  kill -TERM "$MODULE_PID"
  while kill -0 "$MODULE_PID" 2>/dev/null; do
    [ $(($(now_ms) - sent)) -le $((limit + 2000)) ] || fail "SIGTERM $1 did not end the module"
    sleep 0.01
  done
  wait "$MODULE_PID" || status=$?
  local took=$(($(now_ms) - sent))
  [ "$status" -eq 0 ] || [ "$status" -eq "${2:-0}" ] || fail "the module ended with status $status after SIGTERM $1"
  [ "$took" -le "$limit" ] || fail "SIGTERM $1 ended the module after $took ms"
  echo "PASS: SIGTERM $1 ended the module in $took ms"
  TOOK=$took
}

first_alive "$WORK/working.log"
working=$FIRST_ALIVE_MS
terminate "on a working server"

kill -STOP "$SERVER_PID"
first_alive "$WORK/stopped.log"
stopped=$FIRST_ALIVE_MS
[ "$stopped" -le $((working + LATER_LIMIT_MS)) ] ||
  fail "first alive announcement after $stopped ms on the stopped server, $working ms on the working one"
echo "PASS: first alive announcement after $working ms on a working server, $stopped ms on the stopped one"
terminate "while the server is stopped"

# SIGTERM at moments of the start, the wait on the stopped server among them. The start's own
# steps (a sanitized build on a busy machine) take their time whatever the server does: the
# stopped server may add no more than the limit to what the same moment costs on a working one.
kill -CONT "$SERVER_PID"
for at in 0.5 1.0 1.5 2.0; do
  start_module "$WORK/start-$at.log"
  sleep "$at"
  terminate "$at s after the start on a working server" 143 60000
  kill -STOP "$SERVER_PID"
  start_module "$WORK/start-stopped-$at.log"
  sleep "$at"
  terminate "$at s after the start on the stopped server" 143 $((TOOK + TERM_LIMIT_MS))
  kill -CONT "$SERVER_PID"
done
