#!/usr/bin/env bash
# End to end: the module where the files beside it and the locks of the suite are not as usual.
#
#   files_e2e.sh MODULE SUITE_PEER TARKEL_FS_SO
#
# Checks, with suite-peer as the suite's server and the stand-in simulator-interface library:
# - a file-size limit below version.ini: the failed write is reported, the module runs on, and
#   SIGTERM ends it with status 0; version.ini stays as it was;
# - a file-size limit below the settings that the close saves: the failed save is reported, the
#   module ends with status 0, and sounds.xml stays as it was;
# - another program holds the byte of IPlist.lock that guards the list's opening, for good:
#   SIGTERM ends the module's wait for it, with status 0 and nothing saved;
# - a suite folder that refuses the file beside version.ini, immutable or append-only, with or
#   without a version.ini.new of the user's, and a writable version.ini: the module writes its
#   entry in place, leaves nothing new in the folder, and joins the link, so the server hears its
#   alive announcements;
# - a suite folder on a full disk, version.ini holding the module's entry already: the module
#   writes it in place and joins the link, the file byte for byte as it was.
# Where the attribute cannot be set or the disk cannot be mounted (not root, or a filesystem
# without the attribute), that check is skipped: exit status 77 once the others have passed.
set -euo pipefail

MODULE=$1 PEER=$2 LIBRARY=$3
END_LIMIT_MS=3000      # the module must be gone this long after SIGTERM
FILE_LIMIT=4096        # bytes: below version.ini's and the saved settings' size, above the log's

source "$(dirname "$0")/common.sh"

make_suite "$MODULE"
cp "$LIBRARY" "$SUITE/Tarkel_FS.so"
SETTINGS="$SUITE/sound/sounds.xml"
VERSION="$SUITE/version.ini"
ALIVE="msg 32779 0 7"
trap 'chattr -i -a "$SUITE" 2>/dev/null || true; umount "$SUITE/sound" "$SUITE" 2>/dev/null || true; cleanup' EXIT

echo '<Sounds><Window top="12" left="34" startMinimized="false"/></Sounds>' >"$SETTINGS"
cp "$SETTINGS" "$WORK/settings.orig"
printf '[Versions]\nNav=B60.0.1\n' >"$WORK/version.small"
{
  echo "[Versions]"
  for i in $(seq 1 400); do echo "Program$i=B60.0.$i"; done
} >"$WORK/version.large"
[ "$(stat -c %s "$WORK/version.large")" -gt "$FILE_LIMIT" ] || fail "version.ini within the limit"

stamped "$WORK/server.log" timeout 90 "$PEER" --type 1
wait_for_line "$WORK/server.log" "ready 1" 10

alive_count() { grep -c -- " $ALIVE\$" "$WORK/server.log" || true; }
wait_for_alive() {  # seconds: until an alive announcement comes that was not there before
  local before deadline
  before=$(alive_count)
  deadline=$(($(now_ms) + $1 * 1000))
  until [ "$(alive_count)" -gt "$before" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "no alive announcement within $1 s"
    kill -0 "$MODULE_PID" 2>/dev/null || fail "the module ended"
    sleep 0.05
  done
}

# A file-size limit below version.ini: the creation ends at the failed write, the module runs on.
cp "$WORK/version.large" "$VERSION"
MODULE_LIMITS="--fsize=$FILE_LIMIT" start_module "$WORK/version-limit.log"
wait_for_line "$WORK/version-limit.log" "Unable to write to $VERSION" 10
sleep 1  # the module runs on, its window open
kill -0 "$MODULE_PID" 2>/dev/null || fail "the module ended after the failed write"
terminate_module "$END_LIMIT_MS"
cmp -s "$VERSION" "$WORK/version.large" || fail "version.ini changed"
! compgen -G "$VERSION.*" >/dev/null || fail "a file left beside version.ini"
echo "PASS: a version.ini beyond the file-size limit was reported, and the module ran on"

# A file-size limit below the settings that the close saves.
cp "$WORK/version.small" "$VERSION"
MODULE_LIMITS="--fsize=$FILE_LIMIT" start_module "$WORK/settings-limit.log"
wait_for_alive 15
terminate_module "$END_LIMIT_MS"
grep -q -- "$SETTINGS" "$WORK/settings-limit.log" || fail "the failed save was not reported"
cmp -s "$SETTINGS" "$WORK/settings.orig" || fail "sounds.xml changed"
! compgen -G "$SETTINGS.*" >/dev/null || fail "a file left beside sounds.xml"
echo "PASS: settings beyond the file-size limit were reported, and the module ended with status 0"

# Another program stopped while it held the list's opening byte (byte 1 of IPlist.lock,
# exclusively, with an open-file-description lock: F_OFD_SETLK is 37).
cp "$WORK/version.small" "$VERSION"
perl -MFcntl -e '
  $| = 1;
  sysopen(my $fh, $ARGV[0], O_RDWR | O_CREAT, 0600) or die "open: $!";
  my $lock = pack("s s x4 q q i x4", F_WRLCK, 0, 1, 1, 0);
  fcntl($fh, 37, $lock) or die "lock: $!";
  print "held\n";
  sleep 90;' "$XDG_RUNTIME_DIR/IPlist$VORN_IPC_TAG.lock" >"$WORK/holder.log" 2>&1 &
HOLDER_PID=$!
PIDS+=("$HOLDER_PID")
wait_for_line "$WORK/holder.log" "held" 10
start_module "$WORK/list-wait.log"
wait_for_line "$VERSION" "Sound=B60.0.6" 10
sleep 1  # the module goes on to the list, and waits there
kill -0 "$MODULE_PID" 2>/dev/null || fail "the module did not wait for the list"
terminate_module "$END_LIMIT_MS"
cmp -s "$SETTINGS" "$WORK/settings.orig" || fail "sounds.xml changed"
kill "$HOLDER_PID"
echo "PASS: SIGTERM ended the wait for the list's lock, and nothing was saved"

# A suite folder that refuses the file beside version.ini, with version.ini writable: immutable
# (a read-only install) or append-only (a file made there could be neither renamed nor removed),
# each also with a version.ini.new of the user's, which stays as it is. The module writes its
# entry in place, makes nothing new beside it, and joins the link.
in_refusing_folder() {  # chattr attribute (i or a), leftover (yes or no)
  local attribute=$1 leftover=$2 what
  what="a suite folder with attribute $attribute$([ "$leftover" = no ] || echo ", a version.ini.new of the user's")"
  cp "$WORK/version.small" "$VERSION"
  rm -f "$VERSION.new"
  [ "$leftover" = no ] || echo "interrupted" >"$VERSION.new"
  if ! chattr "+$attribute" "$SUITE" 2>"$WORK/chattr.err"; then
    echo "SKIP: $what: the attribute cannot be set here: $(cat "$WORK/chattr.err")"
    SKIPPED=1
    return
  fi
  ls -A "$SUITE" >"$WORK/entries.before"
  start_module "$WORK/refusing-$attribute-$leftover.log"
  wait_for_alive 15
  grep -qx "Sound=B60.0.6" "$VERSION" || fail "$what: no entry in version.ini"
  grep -qx "Nav=B60.0.1" "$VERSION" || fail "$what: the other program's entry lost"
  terminate_module "$END_LIMIT_MS"
  ls -A "$SUITE" | cmp -s - "$WORK/entries.before" || fail "$what: the folder's entries changed"
  [ "$leftover" = no ] || [ "$(cat "$VERSION.new")" = interrupted ] || fail "$what: the leftover changed"
  chattr "-$attribute" "$SUITE"
  rm -f "$VERSION.new"
  echo "PASS: in $what the module wrote its entry in place and joined the link"
}
SKIPPED=0
for attribute in i a; do
  for leftover in no yes; do in_refusing_folder "$attribute" "$leftover"; done
done

# A suite folder on a small disk that is full, the program's folder bound into it from the work
# folder, and version.ini holding the module's entry already among the other programs': the
# entry needs no new space, so the module writes it in place and joins the link.
on_full_disk() {
  local what="a suite folder on a full disk" size
  cp "$WORK/version.small" "$VERSION"
  echo "Sound=B60.0.6" >>"$VERSION"
  cp "$VERSION" "$WORK/version.joined"
  mv "$SUITE" "$WORK/suite-on-disk"
  mkdir "$SUITE"
  size=$(($(stat -c %s "$LIBRARY") / 1024 + 64))
  if ! mount -t tmpfs -o "size=${size}k" tmpfs "$SUITE" 2>"$WORK/mount.err"; then
    echo "SKIP: $what: a tmpfs cannot be mounted here: $(cat "$WORK/mount.err")"
    rmdir "$SUITE"
    mv "$WORK/suite-on-disk" "$SUITE"
    SKIPPED=1
    return
  fi
  mkdir "$SUITE/sound"
  mount --bind "$WORK/suite-on-disk/sound" "$SUITE/sound"
  cp "$WORK/suite-on-disk/Tarkel_FS.so" "$WORK/version.joined" "$SUITE/"
  mv "$SUITE/version.joined" "$VERSION"
  dd if=/dev/zero of="$SUITE/filler" bs=4k 2>/dev/null || true
  ! dd if=/dev/zero of="$SUITE/more" bs=4k count=1 2>/dev/null || fail "$what: the disk is not full"
  rm -f "$SUITE/more"
  ls -A "$SUITE" >"$WORK/entries.before"
  start_module "$WORK/full-disk.log"
  wait_for_alive 15
  terminate_module "$END_LIMIT_MS"
  cmp -s "$VERSION" "$WORK/version.joined" || fail "$what: version.ini changed"
  ls -A "$SUITE" | cmp -s - "$WORK/entries.before" || fail "$what: the folder's entries changed"
  umount "$SUITE/sound" "$SUITE"
  rmdir "$SUITE"
  mv "$WORK/suite-on-disk" "$SUITE"
  echo "PASS: in $what the module wrote its entry in place and joined the link"
}
on_full_disk
[ "$SKIPPED" -eq 0 ] || exit 77
