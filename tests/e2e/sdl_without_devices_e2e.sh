#!/usr/bin/env bash
# End to end: the module on SDL's ALSA driver without any sound device, whatever cards the machine
# has (ALSA reads a configuration of the script's own that defines none), then with a device that
# appears: the configuration gains a default device that plays on a private PulseAudio server
# through ALSA's pulse plugin (skipped where that plugin is not installed).
#
#   sdl_without_devices_e2e.sh MODULE
#
# Checks: each of the four outputs is reported once, and the module's output then stays still
# for 20 s; the device that appears is taken by the four outputs within 2 s.
set -euo pipefail

MODULE=$1
QUIET_S=20
TAKEN_LIMIT_MS=$((2000 * ${E2E_TIME_SCALE:-1}))
OUTPUTS=4

source "$(dirname "$0")/common.sh"

export SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH="$WORK/asound.conf"
: >"$ALSA_CONFIG_PATH"
make_suite "$MODULE"
MODULE_SECONDS=$((QUIET_S + 40)) start_module

reports() { grep -c "^sound-module: The sound output .* plays silently" "$WORK/module.log" || true; }
deadline=$(($(now_ms) + 10000 * ${E2E_TIME_SCALE:-1}))
until [ "$(reports)" -ge "$OUTPUTS" ]; do
  [ "$(now_ms)" -lt "$deadline" ] || fail "not every output reported its missing device"
  sleep 0.1
done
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
PULSE="$WORK/pulse"
mkdir -m 0700 "$PULSE"
HOME="$PULSE" PULSE_RUNTIME_PATH="$PULSE" PULSE_STATE_PATH="$PULSE" \
  pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
  --realtime=no --high-priority=no "--log-target=file:$WORK/pulse.txt" \
  "--load=module-null-sink sink_name=vorn_e2e rate=48000 channels=2" \
  "--load=module-native-protocol-unix auth-anonymous=1 socket=$PULSE/native" &
PIDS+=($!)
export PULSE_SERVER="unix:$PULSE/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"

# Replaced whole, so that ALSA sees a new file.
cat >"$WORK/asound.new" <<CONF
pcm.!default {
  type pulse
  server "$PULSE_SERVER"
  hint.description "Test output"
}
CONF
mv "$WORK/asound.new" "$ALSA_CONFIG_PATH"
appeared=$(now_ms)
until [ "$(pactl list short sink-inputs | wc -l)" -ge "$OUTPUTS" ]; do
  [ $(($(now_ms) - appeared)) -le "$TAKEN_LIMIT_MS" ] || fail "the device that appeared was not taken"
  sleep 0.05
done
echo "the device that appeared was taken after $(($(now_ms) - appeared)) ms"
terminate_module 10000
