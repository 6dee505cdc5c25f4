#pragma once
// A created main window on the manual audio clock, with a Sounds folder of short generated WAV
// files, for tests that drive the decoder and let sounds end. Everything that plays and
// everything that is reported goes into one timeline, in order: a sound when its player starts
// it, a report when it is sent, and the settings hooks and the append pause when they run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/LinkTestSupport.h"
#include "link/MsgDLL.h"
#include "platform/ErrorReporter.h"
#include "platform/Message.h"
#include "platform/ProgramDir.h"
#include "platform/audio/ManualClock.h"
#include "sound/AmbientSounds.h"
#include "sound/MainSpeakerChains.h"
#include "sound/MainWindow.h"
#include "sound/MessageDecoder.h"
#include "sound/NumberCallouts.h"
#include "sound/SoundMessages.h"
#include "sound/SoundOutputs.h"
#include "sound/SoundPlayer.h"
#include "sound/SoundTable.h"
#include "support/SoundEntries.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

// What the timeline says for each kind of event.
inline std::string Plays(const std::string& player, const std::string& file, const char* how, const char* output) {
  return player + " plays " + file + " " + how + " on " + output;
}
// A start that failed: the player is busy with a sound that ends when the event loop turns.
inline std::string Fails(const std::string& player, const std::string& file) {
  return player + " fails to start " + file;
}
inline std::string Sent(int32_t instr, int32_t msg, int32_t wparam, int32_t lparam) {
  char text[64];
  std::snprintf(text, sizeof text, "to %d: 0x%X (%d, %d)", instr, msg, wparam, lparam);
  return text;
}
inline std::string Busy(int32_t player) { return Sent(kPlayerStateInstr, MSG_SOUND_STATE, player, 1); }
inline std::string Idle(int32_t player) { return Sent(kPlayerStateInstr, MSG_SOUND_STATE, player, 0); }
inline std::string GPWStestReport() { return Sent(kServerInstr, MSG_GPWS_TEST, 0, 1); }
inline const std::string kAppendPaused = "pause 50 ms";

using TTimeline = std::vector<std::string>;

class CommandsTest : public ::testing::Test {
 protected:
  // clockRate: the rate of every device on the clock.
  explicit CommandsTest(int clockRate = 48000) : clock(clockRate) {}

  // Long enough for several progress events, short enough for sequences of twenty.
  static constexpr int kSoundFrames = 2400;

  void SetUp() override {
    // The creation writes version.ini and looks for the library in the folder above; every
    // file of the table is there, CRC.wav, which the creation opens, among them.
    platform::SetProgramDirForTest(programDir);
    std::filesystem::create_directories(programDir + "/Sounds");
    InitSoundTable();
    for (const TplaySound& entry : playSounds)
      if (!SoundName(entry).empty()) wavwriter::WriteConstantWav(entry.fname, 48000, kSoundFrames, 0.25f);
    platform::SetErrorReporter([this](const std::string& text) {
      noteStarts();  // a start that fails is reported as it starts
      errors.push_back(text);
    });
    SetSendRecorder([this](const TSentRecord& record) {
      noteStarts();
      timeline.push_back(Sent(record.instr, record.Msg, record.WParam, record.LParam));
    });
    SetAppendPauseForTest([this](std::chrono::milliseconds pause) {
      timeline.push_back("pause " + std::to_string(pause.count()) + " ms");
    });
    SettingHooks() = {
        [this](int32_t row) { timeline.push_back("sound list " + std::to_string(row)); },
        [this] { timeline.push_back("settings saved"); },
        [this] { timeline.push_back("options refreshed"); },
        [this] { timeline.push_back("grid repainted"); },
    };
    resetCommandState();
    SoundOutputs = &outputs;
    form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->FormCreate(form.get());
    // Nothing ticks by itself: the tests drive the window.
    for (QTimer* timer : {form->TimerConnected, form->TimerFSUIPCconnect, form->TimerFSUIPC, form->Timer3})
      timer->stop();
  }

  void TearDown() override {
    form.reset();
    // The creation started a link; a window destroyed without its close leaves it running.
    MsgStop(nullptr);
    ambientSounds.clear();
    SoundOutputs = nullptr;
    QCoreApplication::sendPostedEvents();  // messages left for the window die with it
    resetCommandState();
    SettingHooks() = {};
    SetAppendPauseForTest({});
    SetSendRecorder({});
    platform::SetErrorReporter({});
    platform::SetProgramDirForTest("");
  }

  static void resetCommandState() {
    FWCqueue.clear();
    FWCappend = FWCpendingLoop = FWCpendingHeld = TCASappendPullUp = false;
    FWCpendingSound = 0;
    quitRequested = hideRequested = startMinimized = serverSeen = false;
  }

  void decode(int32_t msg, int32_t wparam, int32_t lparam) {
    SoundMsgDecode(msg, wparam, lparam);
    noteStarts();
  }

  // Lets every sound end and every posted message be handled, as the audio clock and the event
  // loop would; only loops that were not asked to stop play on.
  void runToEnd() {
    for (int round = 0; round < 2000; ++round) {
      QCoreApplication::sendPostedEvents();
      noteStarts();
      if (!anyEnding() && platform::WaitingMessages() == 0) return;
      clock.Advance(platform::audio::kDeviceBufferFrames);
      noteStarts();
    }
    FAIL() << "sounds still playing";
  }

  // Advances the clock by a progress event of each player and handles what that posted.
  void step() {
    clock.Advance(2048);
    QCoreApplication::sendPostedEvents();
    noteStarts();
  }

  // Lets the clock run until player has ended its sound, leaving what that posted unhandled.
  void endWithoutHandling(const TSoundPlayer& player) {
    for (int round = 0; round < 100 && player.IsPlaying(); ++round) clock.Advance(platform::audio::kDeviceBufferFrames);
    noteStarts();
    ASSERT_FALSE(player.IsPlaying());
  }

  // The timeline so far, which starts again empty.
  TTimeline take() { return std::exchange(timeline, {}); }

  TSoundPlayer& slotPlayer(int32_t sound) {
    const int slot = AmbientSlotOf(sound);
    if (slot < 0) throw std::logic_error("no slot for " + std::to_string(sound));
    return *ambientSounds[slot].player;
  }

  // The file that player plays; empty while it is idle.
  static std::string playingFile(const TSoundPlayer& player) {
    return player.IsPlaying() ? SoundName(TplaySound{player.WavPlayer->FileName()}) : "";
  }

  TIpcTagScope ipcTag;  // the version mutex, the link's list and port mutexes of this test alone
  TempDir dir;
  std::string programDir = dir.path() + "/sound";
  platform::TManualAudioClock clock;
  TSoundOutputs outputs;
  std::unique_ptr<TForm1> form;
  TTimeline timeline;
  std::vector<std::string> errors;

 private:
  std::vector<std::pair<std::string, TSoundPlayer*>> players() const {
    std::vector<std::pair<std::string, TSoundPlayer*>> all;
    if (!form) return all;
    all.emplace_back("FWC", form->FWCplayer);
    all.emplace_back("TCAS", form->TCASplayer);
    for (const tambientsound& slot : ambientSounds)
      all.emplace_back("ambient " + std::to_string(slot.Sound), slot.player.get());
    return all;
  }

  // A failed start ends whether it loops or not.
  bool anyEnding() const {
    for (const auto& [name, player] : players()) {
      if (player == nullptr || !player->IsPlaying()) continue;
      const platform::TALWavePlayer& wave = *player->WavPlayer;
      if (!wave.Enabled() || !wave.Loop() || player->doStop) return true;
    }
    return false;
  }

  const char* outputOf(const TSoundPlayer& player) {
    for (int group = sgMainSKR; group <= sgAmbientCabin; ++group)
      if (player.Mixer == outputs.MixerOf(static_cast<TSoundGroup>(group))) return kOutputNames[group];
    return "no output";
  }

  // A sound starts only from the decoder or a posted message's handler, never inside a clock
  // step, so a player seen idle and then busy has started exactly one sound in between.
  void noteStarts() {
    for (const auto& [name, player] : players()) {
      const bool playing = player != nullptr && player->IsPlaying();
      if (playing && !wasPlaying[player])
        timeline.push_back(player->WavPlayer->Enabled()
                               ? Plays(name, playingFile(*player), player->WavPlayer->Loop() ? "looped" : "once",
                                       outputOf(*player))
                               : Fails(name, playingFile(*player)));
      wasPlaying[player] = playing;
    }
  }

  std::map<const TSoundPlayer*, bool> wasPlaying;
};
