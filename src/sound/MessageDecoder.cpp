#include "MessageDecoder.h"

#include <QPointer>

#include "sound/AmbientSounds.h"
#include "sound/MainSpeakerChains.h"
#include "sound/MainWindow.h"
#include "sound/NumberCallouts.h"
#include "sound/SoundList.h"
#include "sound/SoundMessages.h"
#include "sound/SoundPlayer.h"
#include "sound/SoundTable.h"

namespace {

constexpr int32_t kSoundListSetting = 159;
constexpr int32_t kVolumeSettings = 1000;
constexpr int32_t kPlaySettings = 2000;
constexpr int32_t kMuteSettings = 3000;
constexpr int32_t kSettingsPerKind = 1000;

constexpr int32_t kAppendLParam = 1;
constexpr int32_t kStopAmbientLParam = 2;
// Entries whose requests never stop or wait for their player.
constexpr int32_t kSeatbeltEntry = 44;
constexpr int32_t kNoSmokingEntry = 45;
// Entries that always loop and that LParam 2 does not stop.
constexpr int32_t kGearEntry = 101;
constexpr int32_t kGearDoorEntry = 102;

bool validEntry(int32_t index) { return index >= 0 && index < static_cast<int32_t>(playSounds.size()); }

void runHook(const std::function<void()>& hook) {
  if (hook) hook();
}

void sendSoundList(int32_t row) {
  if (SettingHooks().SendSoundList) SettingHooks().SendSoundList(row);
}

// The main window whose save is on its way, null while none is.
QPointer<QObject> saveQueuedFor;

// A burst of settings from a remote panel is saved once, with its last values, after the
// messages queued with it: a command behind the burst does not wait for a write per setting.
// The save writes the main window's state, so it is dropped with that window.
void queueSave() {
  if (saveQueuedFor != nullptr) return;
  saveQueuedFor = Form1;
  QMetaObject::invokeMethod(
      Form1,
      [] {
        saveQueuedFor = nullptr;
        // Dropped, as the link's hook drops every failure of a setting.
        try {
          runHook(SettingHooks().SaveSettings);
        } catch (...) {
        }
      },
      Qt::QueuedConnection);
}

void decodeFWC(TSoundPlayer& player, int32_t wparam, int32_t lparam) {
  if (wparam == SND_STOP || wparam == SND_NONE) {
    player.stop(false);
    ArmFWCappend(lparam == kAppendLParam);
    return;
  }
  const bool number = IsNumberCode(wparam);
  if (!number && !(validEntry(wparam) && playSounds[wparam].Play)) return;
  if (!player.IsPlaying()) {
    if (number)
      StartNumberCallout(player, wparam);
    else
      player.play(playSounds[wparam], lparam == 0);
  } else if (FWCappend) {
    HoldFWCrequest(wparam, lparam == 0);
  }
  ReportPlayerState(kFWCplayerState, true);
}

void decodeTCAS(TSoundPlayer& player, int32_t wparam, int32_t lparam) {
  if (wparam == SND_STOP) {
    player.stop(false);
    return;
  }
  if (!validEntry(wparam)) return;
  if (!player.IsPlaying()) player.play(playSounds[wparam], false);
  TCASappendPullUp = lparam == kAppendLParam;
  ReportPlayerState(kTCASplayerState, true);
}

void decodeAmbient(int32_t wparam, int32_t lparam) {
  if (wparam == SND_STOP) {
    if (!ambientSounds.empty()) ambientSounds.front().player->stop(false);
    return;
  }
  if (!validEntry(wparam) || !playSounds[wparam].Play) return;
  const int existing = wparam == kSeatbeltEntry || wparam == kNoSmokingEntry ? -1 : AmbientSlotOf(wparam);
  if (existing >= 0) {
    TSoundPlayer& player = *ambientSounds[existing].player;
    if (lparam == kStopAmbientLParam && wparam != kGearEntry && wparam != kGearDoorEntry) player.stop(false);
    if (player.IsPlaying()) return;
  }
  StartAmbientRequest(ObtainAmbientSlot(wparam), lparam);
}

void decodeSetting(int32_t wparam, int32_t lparam) {
  serverSeen = true;
  if (wparam == kSoundListSetting) {
    if (lparam == kSoundListRequestCode) sendSoundList(kWholeSoundList);
    return;
  }
  if (wparam < kVolumeSettings || wparam >= kMuteSettings + kSettingsPerKind) return;
  const int32_t kind = wparam - wparam % kSettingsPerKind;
  const int32_t index = wparam % kSettingsPerKind;
  if (!validEntry(index)) return;
  TplaySound& entry = playSounds[index];
  const TSettingHooks& hooks = SettingHooks();
  if (kind == kVolumeSettings)
    *entry.volume = lparam;
  else if (kind == kPlaySettings)
    entry.Play = lparam == 1;
  else
    *entry.mute = lparam == 1;
  runHook(hooks.RefreshOptionsWindow);
  if (kind != kVolumeSettings) runHook(hooks.RepaintOptionsGrid);
  sendSoundList(index + 1);
  // Mute is not a saved setting.
  if (kind != kMuteSettings) queueSave();
}

}  // namespace

TSettingHooks& SettingHooks() {
  static TSettingHooks hooks;
  return hooks;
}

void SoundMsgDecode(int32_t msg, int32_t wparam, int32_t laparam) {
  // The players live from the main window's creation to its close query, which frees them all
  // at once; outside that span the play commands have nothing to play on.
  TSoundPlayer* const fwcPlayer = Form1->FWCplayer;
  TSoundPlayer* const tcasPlayer = Form1->TCASplayer;
  switch (msg) {
    case MSG_SOUND_FWC:
      if (fwcPlayer != nullptr) decodeFWC(*fwcPlayer, wparam, laparam);
      break;
    case MSG_SOUND_SETTING:
      decodeSetting(wparam, laparam);
      break;
    case MSG_SOUND_HIDE:
      hideRequested = true;
      break;
    case MSG_SOUND_SHOW:
      hideRequested = false;
      Form1->show();
      Form1->raise();
      break;
    case MSG_SOUND_QUIT:
      quitRequested = true;
      break;
    case MSG_SOUND_TCAS:
      if (tcasPlayer != nullptr) decodeTCAS(*tcasPlayer, wparam, laparam);
      break;
    case MSG_SOUND_AMBIENT:
      if (fwcPlayer != nullptr) decodeAmbient(wparam, laparam);
      break;
    default:
      break;
  }
}
