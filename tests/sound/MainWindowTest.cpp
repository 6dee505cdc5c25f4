#include "sound/MainWindow.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include "MainWindowFixture.h"
#include "platform/FileDescriptor.h"
#include "sound/MessageDecoder.h"
#include "sound/SoundMessages.h"
#include "sound/SoundPlayer.h"
#include "support/WavWriter.h"
#include "link/MsgDLL.h"
#include "link/SimInterface.h"
#include "sound/SoundTable.h"
#include "support/RenderedAudio.h"
#include "support/SoundEntries.h"

namespace {

const TSentRecord kAlive = TSentRecord::Message(1, 0x800B, 0, 7);
const TSentRecord kClosing = TSentRecord::Message(1, 0x800B, 1, 7);
const TSentRecord kFWCidle = TSentRecord::Message(24, 0x8055, 0, 0);
const TSentRecord kTCASidle = TSentRecord::Message(24, 0x8055, 1, 0);
const TSentRecord kFWCbusy = TSentRecord::Message(24, 0x8055, 0, 1);
const std::vector<TSentRecord> kPollReports = {kAlive, kFWCidle, kTCASidle};

// Counts the writes of the settings file in a folder: each one creates a new file and renames
// it over the old one. The creations are watched too, since the kernel merges a rename into an
// identical one still unread before it.
class TSettingsWrites {
 public:
  explicit TSettingsWrites(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!fd_.valid() || inotify_add_watch(fd_.get(), folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
      throw std::system_error(errno, std::generic_category(), "inotify on " + folder);
  }

  // The writes since the last call.
  int take() {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t length; (length = read(fd_.get(), buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const bool renamedHere = (event->mask & IN_MOVED_TO) != 0 && event->len > 0;
        if (renamedHere && std::string(event->name) == "sounds.xml") ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  }

 private:
  platform::TFileDescriptor fd_;
};

class MainWindowTest : public MainWindowFixture {
 protected:
  // Creation and connect tick with the complete stand-in: the poll phase.
  void startPolling() {
    installLibrary("complete");
    wavwriter::WriteConstantWav(dir.touch("sound/Sounds/2500.wav"), 48000, 4800, 0.25f);
    form->FormCreate(form.get());
    form->show();
    form->TimerFSUIPCconnectTimer(form->TimerFSUIPCconnect);
    ASSERT_TRUE(form->TimerFSUIPC->isActive());
  }

  bool minimized() const { return form->windowState().testFlag(Qt::WindowMinimized); }
};

TEST(HideArgument, OnlyTheExactWordAnywhereRequestsHiding) {
  struct Case {
    QStringList arguments;
    bool hide;
  };
  const Case cases[] = {
      {{}, false},
      {{"hide"}, true},
      {{"Hide"}, false},
      {{"HIDE"}, false},
      {{"-hide"}, false},
      {{"hide "}, false},
      {{"x", "y", "hide"}, true},
      {{"hide", "x"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(",").toStdString());
    EXPECT_EQ(HideArgumentGiven(c.arguments), c.hide);
  }
}

TEST_F(MainWindowTest, DesignedWindowBeforeTheCreation) {
  EXPECT_EQ(form->windowTitle(), "Sound Module");
  EXPECT_EQ(form->Label4->text(), "Not connected to VORN server.");
  EXPECT_EQ(form->CheckBox1->text(), "Start Minimized");
  EXPECT_FALSE(form->CheckBox1->isChecked());
  EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(form->TimerConnected->isActive());
  EXPECT_EQ(form->TimerConnected->interval(), 10000);
  EXPECT_TRUE(form->TimerFSUIPCconnect->isActive());
  EXPECT_EQ(form->TimerFSUIPCconnect->interval(), 1000);
  EXPECT_FALSE(form->TimerFSUIPC->isActive());
  EXPECT_EQ(form->TimerFSUIPC->interval(), 500);
  EXPECT_FALSE(form->Timer3->isActive());
  EXPECT_EQ(form->Timer3->interval(), 50);
}

TEST_F(MainWindowTest, CreationBuildsTheTableUnmutedArmsTimer3AndForgetsTheServer) {
  serverSeen = true;
  form->FormCreate(form.get());
  EXPECT_EQ(playSounds.size(), 115u);
  for (const TplaySound& entry : playSounds) EXPECT_FALSE(*entry.mute);
  EXPECT_TRUE(form->Timer3->isActive());
  EXPECT_FALSE(serverSeen);
  EXPECT_FALSE(hideRequested);  // the test program's arguments hold no "hide"
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, CreationGivesTheTestPlayerItsFileUnconnectedSoItSoundsNowhere) {
  form->FormCreate(form.get());
  const platform::TALWavePlayer& testSound = outputs.ALWavePlayerTestSound;
  EXPECT_EQ(testSound.FileName(), testSoundFile());
  EXPECT_TRUE(testSound.Enabled());
  EXPECT_EQ(testSound.WaveFormat().nSamplesPerSec, 48000u);  // opened at once
  EXPECT_EQ(testSound.OutputPin.Sink(), nullptr);
  clock.Advance(4096);
  for (int group = sgMainSKR; group <= sgAmbientCabin; ++group) {
    const platform::TALAudioOut& output = *outputs.OutputOf(static_cast<TSoundGroup>(group));
    EXPECT_EQ(rendered::Peak(clock.Rendered(output)), 0.0f) << group;
  }
  EXPECT_TRUE(errors.empty());
}

// The creation as the program block runs it: a failed step is reported, the creation ends
// there, and the window opens all the same.
TEST_F(MainWindowTest, ATestSoundThatCannotBeOpenedIsReportedAndEndsTheCreationThere) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"missing", [this] { std::filesystem::remove(testSoundFile()); }},
      {"not a wave file", [this] { dir.touch("sound/Sounds/CRC.wav", "RIFF, but not much more"); }},
  };
  installLibrary("complete");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    newWindow();
    errors.clear();
    playSounds.clear();
    serverSeen = startMinimized = false;
    std::filesystem::remove(dir.path() + "/version.ini");
    dir.touch("sound/sounds.xml", "<Sounds>\n  <Window top=\"5\" left=\"6\" startMinimized=\"true\" />\n</Sounds>\n");
    c.spoil();
    serverSeen = true;

    EXPECT_FALSE(platform::RunReported([&] { form->FormCreate(form.get()); }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(testSoundFile()), std::string::npos) << errors[0];
    EXPECT_FALSE(outputs.ALWavePlayerTestSound.Enabled());
    // Every step before it ran: version, library, players, sound table.
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/version.ini"));
    EXPECT_NE(suitelink::Tarkel_READinteger, nullptr);
    EXPECT_NE(form->FWCplayer, nullptr);
    EXPECT_NE(form->TCASplayer, nullptr);
    EXPECT_EQ(playSounds.size(), 115u);
    // None after it: no link, so no command reaches the module; no settings; no Timer3.
    EXPECT_EQ(appev, nullptr);
    EXPECT_EQ(form->pos(), QPoint(422, 338));
    EXPECT_FALSE(startMinimized);
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_TRUE(serverSeen);

    form->show();
    EXPECT_TRUE(form->isVisible());
    // Without a link the close has nothing to stop, and goes through without a further error.
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(errors.size(), 1u);
  }
}

TEST_F(MainWindowTest, StatusLabelFollowsTheSettingMessagesOfEachInterval) {
  form->FormCreate(form.get());
  form->show();
  const char* connected = "Connected to VORN Server";
  const char* notConnected = "Not Connected to VORN Server";
  struct Interval {
    bool settingArrived;
    const char* label;
  };
  const Interval intervals[] = {{false, notConnected}, {true, connected}, {true, connected},
                                {false, notConnected}, {true, connected}};
  for (const Interval& interval : intervals) {
    serverSeen = serverSeen || interval.settingArrived;
    form->TimerConnectedTimer(form->TimerConnected);
    EXPECT_EQ(form->Label4->text(), interval.label);
    EXPECT_FALSE(serverSeen);
    EXPECT_GE(form->Label4->width(), form->Label4->sizeHint().width());  // never clipped
  }
  EXPECT_FALSE(minimized());
}

TEST_F(MainWindowTest, HidingMinimizesAtEveryStatusTickUntilShown) {
  form->FormCreate(form.get());
  form->show();
  hideRequested = true;
  form->TimerConnectedTimer(form->TimerConnected);
  EXPECT_TRUE(minimized());
  form->showNormal();
  form->TimerConnectedTimer(form->TimerConnected);
  EXPECT_TRUE(minimized());
  hideRequested = false;
  form->showNormal();
  form->TimerConnectedTimer(form->TimerConnected);
  EXPECT_FALSE(minimized());
}

TEST_F(MainWindowTest, Timer3TicksTheBoxSavesOnceAndMinimizesWhenStartMinimized) {
  form->FormCreate(form.get());
  form->show();
  startMinimized = true;
  TSettingsWrites writes(programDir);
  form->Timer3Timer(form->Timer3);
  EXPECT_FALSE(form->Timer3->isActive());
  EXPECT_TRUE(form->CheckBox1->isChecked());
  EXPECT_EQ(writes.take(), 1);
  EXPECT_NE(FileContent(programDir + "/sounds.xml").find("startMinimized=\"true\""), std::string::npos);
  EXPECT_TRUE(minimized());
  // Unticked by hand, the box saves again.
  form->CheckBox1->click();
  EXPECT_EQ(writes.take(), 1);
  EXPECT_NE(FileContent(programDir + "/sounds.xml").find("startMinimized=\"false\""), std::string::npos);
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, Timer3WithoutStartMinimizedOnlyStopsItself) {
  form->FormCreate(form.get());
  form->show();
  TSettingsWrites writes(programDir);
  form->Timer3Timer(form->Timer3);
  EXPECT_FALSE(form->Timer3->isActive());
  EXPECT_FALSE(form->CheckBox1->isChecked());
  EXPECT_EQ(writes.take(), 0);
  EXPECT_FALSE(minimized());
}

// A save that fails ends the tick, as the timer's boundary sees it: reported once, and the
// window is not minimized. A click by hand reports its own failed save.
TEST_F(MainWindowTest, AFailedSaveOfTimer3IsReportedAndLeavesTheWindowAsItIs) {
  form->FormCreate(form.get());
  form->show();
  startMinimized = true;
  // A settings file that its permission bits let nobody write, root included.
  std::filesystem::permissions(dir.touch("sound/sounds.xml", "<Sounds/>"), std::filesystem::perms::owner_read);
  EXPECT_FALSE(platform::RunReported([&] { form->Timer3Timer(form->Timer3); }));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_FALSE(form->Timer3->isActive());
  EXPECT_TRUE(form->CheckBox1->isChecked());
  EXPECT_FALSE(minimized());
  form->CheckBox1->click();
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_FALSE(form->CheckBox1->isChecked());
}

// The line of an entry in the settings file.
std::string SoundLine(size_t entry, int32_t volume, bool play) {
  return "<sound volume=\"" + std::to_string(volume) + "\" play=\"" + (play ? "true" : "false") + "\">" +
         SoundName(playSounds[entry]) + "</sound>";
}

// A remote panel's burst of settings: the file is written once, after the messages queued with
// it, with the burst's last values, and a play command behind the burst does not wait for it.
TEST_F(MainWindowTest, ABurstOfSettingsIsSavedOnceWithItsLastValues) {
  form->FormCreate(form.get());
  TSettingsWrites writes(programDir);
  constexpr int32_t kEntries = 10;
  constexpr int32_t kRounds = 300;
  for (int32_t round = 0; round < kRounds; ++round) {
    for (int32_t entry = 0; entry < kEntries; ++entry) {
      SoundMsgDecode(MSG_SOUND_SETTING, 1000 + entry, round * kEntries + entry);
      SoundMsgDecode(MSG_SOUND_SETTING, 2000 + entry, (round + entry) % 2);
    }
  }
  sent.clear();
  SoundMsgDecode(MSG_SOUND_FWC, kCRC, 1);
  EXPECT_EQ(sent, std::vector<TSentRecord>{kFWCbusy});
  EXPECT_EQ(writes.take(), 0);

  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(writes.take(), 1);
  const std::string text = FileContent(programDir + "/sounds.xml");
  for (int32_t entry = 0; entry < kEntries; ++entry)
    EXPECT_NE(text.find(SoundLine(entry, (kRounds - 1) * kEntries + entry, (kRounds - 1 + entry) % 2 == 1)),
              std::string::npos)
        << entry;
  // The next setting is saved again.
  SoundMsgDecode(MSG_SOUND_SETTING, 1000, 7);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(writes.take(), 1);
  EXPECT_NE(FileContent(programDir + "/sounds.xml").find(SoundLine(0, 7, true)), std::string::npos);
  EXPECT_TRUE(errors.empty());
}

// A close that comes before the queued save has run still leaves the burst's values in the file.
TEST_F(MainWindowTest, AClosingRightAfterABurstOfSettingsSavesItsValues) {
  form->FormCreate(form.get());
  form->show();
  TSettingsWrites writes(programDir);
  SoundMsgDecode(MSG_SOUND_SETTING, 1000 + 3, 42);
  SoundMsgDecode(MSG_SOUND_SETTING, 2000 + 3, 0);
  form->close();
  EXPECT_EQ(writes.take(), 1);
  EXPECT_NE(FileContent(programDir + "/sounds.xml").find(SoundLine(3, 42, false)), std::string::npos);
  // What the event loop still handles before it quits.
  QCoreApplication::sendPostedEvents();
  EXPECT_NE(FileContent(programDir + "/sounds.xml").find(SoundLine(3, 42, false)), std::string::npos);
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, CreationRegistersTheVersionAndBindsTheLibraryOfTheSuiteFolder) {
  installLibrary("complete");
  form->FormCreate(form.get());
  EXPECT_EQ(FileContent(dir.path() + "/version.ini"), "[Versions]\nSound=B60.0.6\n");
  ASSERT_NE(suitelink::Tarkel_READstr, nullptr);
  EXPECT_EQ(std::string(suitelink::Tarkel_READstr(0)), dir.path());
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainWindowTest, WithoutTheLibraryNothingIsSentAndAQuitStillCloses) {
  form->FormCreate(form.get());
  form->show();
  for (int tick = 0; tick < 3; ++tick) form->TimerFSUIPCconnectTimer(form->TimerFSUIPCconnect);
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(form->TimerFSUIPC->isActive());
  EXPECT_TRUE(form->isVisible());
  quitRequested = true;
  form->TimerFSUIPCconnectTimer(form->TimerFSUIPCconnect);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->TimerConnected->isActive());
  EXPECT_EQ(sent, std::vector<TSentRecord>{kClosing});
}

TEST_F(MainWindowTest, AReadyLibrarySwitchesToThePollPhaseWhichPollsItAndReportsEveryTick) {
  startPolling();
  EXPECT_FALSE(form->TimerFSUIPCconnect->isActive());
  EXPECT_EQ(form->TimerFSUIPC->interval(), 500);
  EXPECT_TRUE(sent.empty());
  // The library's own count of reads: one by the binding, one per tick.
  EXPECT_EQ(suitelink::Tarkel_READinteger(0), 2);
  for (int tick = 1; tick <= 2; ++tick) {
    sent.clear();
    form->TimerFSUIPCTimer(form->TimerFSUIPC);
    EXPECT_EQ(sent, kPollReports);
    EXPECT_EQ(suitelink::Tarkel_READinteger(0), 2 + tick);
  }
  // A busy player is not reported.
  form->FWCplayer->play(playSounds[0], /*loop=*/true);
  sent.clear();
  form->TimerFSUIPCTimer(form->TimerFSUIPC);
  EXPECT_EQ(sent, (std::vector<TSentRecord>{kAlive, kTCASidle}));
}

TEST_F(MainWindowTest, ALibraryWithoutItsReadRoutineIsPolledWithoutCallingTheEmptySlot) {
  installLibrary("no_readfmap");
  form->FormCreate(form.get());
  ASSERT_EQ(suitelink::Tarkel_Timer_ReadFmap, nullptr);
  ASSERT_NE(suitelink::Tarkel_READinteger, nullptr);
  form->TimerFSUIPCconnectTimer(form->TimerFSUIPCconnect);
  ASSERT_TRUE(form->TimerFSUIPC->isActive());
  form->TimerFSUIPCTimer(form->TimerFSUIPC);
  EXPECT_EQ(sent, kPollReports);
}

TEST_F(MainWindowTest, QuitInThePollPhaseReportsThenClosesOnceAndLeavesTheLibraryAlone) {
  startPolling();
  quitRequested = true;
  form->TimerFSUIPCTimer(form->TimerFSUIPC);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(sent, (std::vector<TSentRecord>{kAlive, kFWCidle, kTCASidle, kClosing}));
  // Unbound by the close query: no slot is left through which anything could call it.
  EXPECT_EQ(suitelink::SimLibHandle, nullptr);
  EXPECT_EQ(suitelink::Tarkel_Timer_ReadFmap, nullptr);
  EXPECT_EQ(suitelink::Tarkel_READinteger, nullptr);
  // A tick that comes before the queued quit closes nothing again.
  sent.clear();
  form->TimerFSUIPCTimer(form->TimerFSUIPC);
  form->close();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kClosing), 0);
  EXPECT_TRUE(errors.empty());
}

}  // namespace
