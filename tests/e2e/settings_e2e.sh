#!/usr/bin/env bash
# End to end: the user's sounds.xml survives a module that ends before it has read it.
#
#   settings_e2e.sh MODULE
#
# Checks: without CRC.wav the creation ends early, and SIGTERM then ends the module with status
# 0 and sounds.xml unchanged byte for byte; while another program holds the suite's version
# mutex, SIGTERM ends the module's wait for it at once, again without writing sounds.xml or
# version.ini.
set -euo pipefail

MODULE=$1
END_LIMIT_MS=3000  # the module must be gone this long after SIGTERM

source "$(dirname "$0")/common.sh"

make_suite "$MODULE"
SETTINGS="$SUITE/sound/sounds.xml"
# Tuned by the user, in a layout of the user's own, so that any save shows.
{
  echo '<Sounds><Window top="12" left="34" startMinimized="false"/>'
  for i in $(seq 1 115); do echo "<sound volume=\"$((i % 90 + 5))\" play=\"true\">s$i.wav</sound>"; done
  echo '</Sounds>'
} >"$SETTINGS"
cp "$SETTINGS" "$WORK/settings.orig"

# The module's own process: start_module runs it under timeout.
module_process() {
  local children
  children=$(cat "/proc/$MODULE_PID/task/$MODULE_PID/children" 2>/dev/null) || return 1
  [ -n "$children" ] || return 1
  echo "${children%% *}"
}
# The states the module passes through, read from /proc without touching it.
catches_sigterm() {  # its close handler is installed, so that SIGTERM closes it
  local pid mask
  pid=$(module_process) || return 1
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  [ -n "$mask" ] && (((16#$mask >> 14) & 1))
}
waits_in_event_loop() {  # its main thread sleeps in the poll of its event loop
  local pid
  pid=$(module_process) || return 1
  grep -q poll "/proc/$pid/wchan" 2>/dev/null
}
holds_open() {  # file: one of its descriptors is open on the file
  local pid fd
  pid=$(module_process) || return 1
  for fd in "/proc/$pid/fd/"*; do
    [ "$(readlink "$fd" 2>/dev/null)" != "$1" ] || return 0
  done
  return 1
}
wait_until() {  # what command...: waits for the module to get there, however loaded the machine
  local what=$1 deadline=$(($(now_ms) + 20000))
  shift
  until "$@"; do
    kill -0 "$MODULE_PID" 2>/dev/null || fail "the module ended before $what"
    [ "$(now_ms)" -lt "$deadline" ] || fail "the module did not get to $what within 20 s"
    sleep 0.05
  done
}

# The creation ends at the missing test sound, before the settings.
mv "$SUITE/sound/Sounds/CRC.wav" "$WORK/CRC.wav"
start_module "$WORK/no-test-sound.log"
wait_for_line "$WORK/no-test-sound.log" "Sounds/CRC.wav" 20
wait_until "its close handler" catches_sigterm
wait_until "its event loop after the failed creation" waits_in_event_loop
terminate_module "$END_LIMIT_MS"
cmp -s "$SETTINGS" "$WORK/settings.orig" || fail "sounds.xml changed"
echo "PASS: without CRC.wav, SIGTERM ended the module and sounds.xml stayed as it was"

# Another program holds the version mutex, with a classic record lock on its owner byte, which
# the module's open-file-description locks respect.
VERSION_LOCK="$XDG_RUNTIME_DIR/OGWWiwycrpvUgbhm$VORN_IPC_TAG.lock"
mv "$WORK/CRC.wav" "$SUITE/sound/Sounds/CRC.wav"
rm -f "$SUITE/version.ini"
perl -MFcntl -e '
  $| = 1;
  sysopen(my $fh, $ARGV[0], O_RDWR | O_CREAT, 0600) or die "open: $!";
  my $lock = pack("s s x4 q q i x4", F_WRLCK, 0, 1, 1, 0);
  fcntl($fh, F_SETLK, $lock) or die "lock: $!";
  print "held\n";
  sleep 60;' "$VERSION_LOCK" >"$WORK/holder.log" 2>&1 &
PIDS+=($!)
wait_for_line "$WORK/holder.log" "held" 10
start_module "$WORK/version-wait.log"
# The mutex's lock file stays open for as long as the module waits for the mutex.
wait_until "its close handler" catches_sigterm
wait_until "the version wait" holds_open "$VERSION_LOCK"
terminate_module "$END_LIMIT_MS"
cmp -s "$SETTINGS" "$WORK/settings.orig" || fail "sounds.xml changed"
[ ! -e "$SUITE/version.ini" ] || fail "version.ini written without the mutex"
echo "PASS: SIGTERM ended the version wait at once, and nothing was written"
