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

# The creation ends at the missing test sound, before the settings.
mv "$SUITE/sound/Sounds/CRC.wav" "$WORK/CRC.wav"
start_module "$WORK/no-test-sound.log"
wait_for_line "$WORK/no-test-sound.log" "Sounds/CRC.wav" 10
sleep 1  # the module runs on, its window open
kill -0 "$MODULE_PID" 2>/dev/null || fail "the module ended after the failed creation"
terminate_module "$END_LIMIT_MS"
cmp -s "$SETTINGS" "$WORK/settings.orig" || fail "sounds.xml changed"
echo "PASS: without CRC.wav, SIGTERM ended the module and sounds.xml stayed as it was"

# Another program holds the version mutex, with a classic record lock on its owner byte, which
# the module's open-file-description locks respect.
mv "$WORK/CRC.wav" "$SUITE/sound/Sounds/CRC.wav"
rm -f "$SUITE/version.ini"
perl -MFcntl -e '
  $| = 1;
  sysopen(my $fh, $ARGV[0], O_RDWR | O_CREAT, 0600) or die "open: $!";
  my $lock = pack("s s x4 q q i x4", F_WRLCK, 0, 1, 1, 0);
  fcntl($fh, F_SETLK, $lock) or die "lock: $!";
  print "held\n";
  sleep 60;' "$XDG_RUNTIME_DIR/OGWWiwycrpvUgbhm$VORN_IPC_TAG.lock" >"$WORK/holder.log" 2>&1 &
PIDS+=($!)
wait_for_line "$WORK/holder.log" "held" 10
start_module "$WORK/version-wait.log"
sleep 1  # the module waits for the mutex
kill -0 "$MODULE_PID" 2>/dev/null || fail "the module did not wait for the version mutex"
terminate_module "$END_LIMIT_MS"
cmp -s "$SETTINGS" "$WORK/settings.orig" || fail "sounds.xml changed"
[ ! -e "$SUITE/version.ini" ] || fail "version.ini written without the mutex"
echo "PASS: SIGTERM ended the version wait at once, and nothing was written"
