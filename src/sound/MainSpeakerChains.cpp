#include "MainSpeakerChains.h"

#include <thread>

#include "link/MsgDLL.h"
#include "platform/Message.h"
#include "sound/MainWindow.h"
#include "sound/NumberCallouts.h"
#include "sound/SoundMessages.h"
#include "sound/SoundPlayer.h"
#include "sound/SoundTable.h"

bool FWCappend = false;
int32_t FWCpendingSound = 0;
bool FWCpendingLoop = false;
bool FWCpendingHeld = false;
bool TCASappendPullUp = false;

namespace {

constexpr int32_t kPullUpEntry = 32;
// Keeps a held request from running straight into the end of the sound before it.
constexpr std::chrono::milliseconds kAppendPause{50};

void holdMainThread(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

TAppendPause& appendPause() {
  static TAppendPause pause = holdMainThread;
  return pause;
}

void playHeldRequest(TSoundPlayer& player) {
  appendPause()(kAppendPause);
  if (IsNumberCode(FWCpendingSound))
    StartNumberCallout(player, FWCpendingSound);
  else
    player.play(playSounds[FWCpendingSound], FWCpendingLoop);
}

}  // namespace

void ArmFWCappend(bool arm) {
  // A repeated arming keeps the request held under the arming before it.
  if (!(arm && FWCappend)) FWCpendingHeld = false;
  FWCappend = arm;
}

void HoldFWCrequest(int32_t sound, bool loop) {
  FWCpendingSound = sound;
  FWCpendingLoop = loop;
  FWCpendingHeld = true;
}

void StartNumberCallout(TSoundPlayer& player, int32_t code) {
  BuildNumberCallout(kFirstNumberCode - code);
  PlayNextCalloutPart(player);
}

void PlayNextCalloutPart(TSoundPlayer& player) {
  if (FWCqueue.empty()) return;
  player.play(FWCqueue.back(), false);
  FWCqueue.pop_back();
}

void ReportPlayerState(int32_t player, bool busy) {
  SendInstrMsg(kPlayerStateInstr, MSG_SOUND_STATE, player, busy ? 1 : 0);
}

TAppendPause SetAppendPauseForTest(TAppendPause pause) {
  TAppendPause previous = std::move(appendPause());
  appendPause() = pause ? std::move(pause) : TAppendPause(holdMainThread);
  return previous;
}

// The finish callbacks and the handlers below run after the close query too, when a finish or a
// posted message was already on its way; a cleared player reference then means there is nothing
// left to play on or to report.

void TForm1::FWCsoundFinish(uint32_t) {
  if (FWCplayer == nullptr) return;
  if (!FWCqueue.empty() || FWCappend)
    platform::PostMessage(this, WM_FWC_APPEND, 0, 0);
  else
    ReportPlayerState(kFWCplayerState, false);
}

void TForm1::TCASsoundFinish(uint32_t) {
  if (TCASplayer == nullptr) return;
  if (TCASappendPullUp) {
    platform::PostMessage(this, WM_TCAS_APPEND, 0, 0);
    TCASappendPullUp = false;
  } else {
    ReportPlayerState(kTCASplayerState, false);
  }
}

void TForm1::FWCappendProc(const platform::TMessage&) {
  if (FWCplayer == nullptr) return;
  if (!FWCqueue.empty()) {
    PlayNextCalloutPart(*FWCplayer);
    return;
  }
  if (!FWCappend) return;
  if (FWCpendingHeld)
    playHeldRequest(*FWCplayer);
  else if (!FWCplayer->IsPlaying())
    // Nothing was held since the append was armed: the chain ends here, as after a last word.
    ReportPlayerState(kFWCplayerState, false);
  ArmFWCappend(false);
}

void TForm1::AppendPullUpProc(const platform::TMessage&) {
  if (TCASplayer == nullptr) return;
  TCASplayer->play(playSounds[kPullUpEntry], false);
}
