#!/usr/bin/env bash
# End to end: the module on SDL's ALSA driver without any sound device, whatever cards the machine
# has (ALSA reads a configuration of the script's own that defines none), then with a device that
# appears: the configuration gains a default device that plays on a private PulseAudio server
# through ALSA's pulse plugin (skipped where that plugin is not installed), and that server is
# then restarted: the device stays listed all along, lost and failing to open meanwhile.
#
#   sdl_without_devices_e2e.sh MODULE
#
# Checks: each of the four outputs is reported once, and the module's output then stays still
# for 20 s, while the outputs try again every 2 s; the device that appears is taken by the four
# outputs within 2 s; after the losses are reported, the tries during the rest of the outage
# write no line twice, and after the restart all four outputs take the device again within their
# 2 s between tries (and the time the server takes to answer a new stream).
set -euo pipefail

MODULE=$1
QUIET_S=20
TAKEN_LIMIT_MS=$((2000 * ${E2E_TIME_SCALE:-1}))
RETAKEN_LIMIT_MS=$((2500 * ${E2E_TIME_SCALE:-1}))
OUTAGE_S=5
OUTPUTS=4

source "$(dirname "$0")/common.sh"

export SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH="$WORK/asound.conf"
: >"$ALSA_CONFIG_PATH"
make_suite "$MODULE"
MODULE_SECONDS=$((QUIET_S + 50)) start_module

reports() { grep -c "^sound-module: The sound output .* plays silently${1:-}" "$WORK/module.log" || true; }
count_within() {  # pattern count ms: true once that many reports go on so
  local deadline=$(($(now_ms) + $3 * ${E2E_TIME_SCALE:-1}))
  until [ "$(reports "$1")" -ge "$2" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
count_within "" "$OUTPUTS" 10000 || fail "not every output reported its missing device"
sleep 1
lines=$(wc -l <"$WORK/module.log")
sleep "$QUIET_S"
[ "$(reports)" -eq "$OUTPUTS" ] || fail "$(reports) reports for $OUTPUTS outputs"
more=$(($(wc -l <"$WORK/module.log") - lines))
[ "$more" -eq 0 ] || fail "the module wrote $more lines more over $QUIET_S s without any device"
echo "the module's output stayed still for $QUIET_S s after its $OUTPUTS reports"

if ! compgen -G "/usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so" >/dev/null || ! command -v pulseaudio >/dev/null; then
  echo "SKIP: no ALSA pulse plugin or no PulseAudio here; a device that appears is not tried"
  terminate_module 1000
  exit 0
fi
# Waits until each of the four outputs has a stream on the server, at most limit_ms, and sets TAKEN_MS
# to the time that took.
wait_for_streams() {  # limit_ms what
  local from
  from=$(now_ms)
  until [ "$(pactl list short sink-inputs 2>/dev/null | wc -l)" -ge "$OUTPUTS" ]; do
    [ $(($(now_ms) - from)) -le "$1" ] || fail "$2"
    sleep 0.05
  done
  TAKEN_MS=$(($(now_ms) - from))
}
start_pulse

# Replaced whole, so that ALSA sees a new file.
cat >"$WORK/asound.new" <<CONF
pcm.!default {
  type pulse
  server "$PULSE_SERVER"
  hint.description "Test output"
}
CONF
mv "$WORK/asound.new" "$ALSA_CONFIG_PATH"
wait_for_streams "$TAKEN_LIMIT_MS" "the device that appeared was not taken"
echo "the device that appeared was taken after $TAKEN_MS ms"

kill -TERM "$PULSE_PID"
wait "$PULSE_PID" || true
count_within ": the device .* was lost" "$OUTPUTS" 5000 || fail "not every output reported its lost device"
sleep 0.5
lines=$(wc -l <"$WORK/module.log")
sleep "$OUTAGE_S"
tail -n +$((lines + 1)) "$WORK/module.log" >"$WORK/outage.txt"
repeated=$(sort "$WORK/outage.txt" | uniq -d)
[ -z "$repeated" ] || fail "the tries during the outage wrote lines again: $repeated"
start_pulse
wait_for_streams "$RETAKEN_LIMIT_MS" "the device was not taken again after the server's restart"
echo "the device was taken again $TAKEN_MS ms after the server answered"
terminate_module 10000
