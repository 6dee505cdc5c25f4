#pragma once
// A main window in a suite of the test's own: the program's folder is "sound" below a temporary
// suite folder, where the module looks for the simulator-interface library and version.ini,
// with the test sound Sounds/CRC.wav that the creation opens.
// The outputs run on a manual clock, sends are recorded instead of sent, and errors are
// collected instead of shown. Main thread.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "link/LinkTestSupport.h"
#include "link/MsgDLL.h"
#include "link/SimInterface.h"
#include "platform/ErrorReporter.h"
#include "platform/ProgramDir.h"
#include "platform/audio/ManualClock.h"
#include "sound/MainWindow.h"
#include "sound/SoundOutputs.h"
#include "support/FileContent.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

// The test sound: a ramp from 0 up, so that where it plays from shows in the samples.
inline constexpr int kTestSoundFrames = 48000;
inline float TestSoundAt(int64_t frame) { return 0.9f * static_cast<float>(frame) / kTestSoundFrames; }

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(programDir);
    platform::SetProgramDirForTest(programDir);
    platform::SetErrorReporter([this](const std::string& text) { errors.push_back(text); });
    previousRecorder = SetSendRecorder([this](const TSentRecord& record) { sent.push_back(record); });
    quitRequested = hideRequested = startMinimized = serverSeen = false;
    SoundOutputs = &outputs;
    writeTestSound();
    newWindow();
  }
  void TearDown() override {
    form.reset();
    SoundOutputs = nullptr;
    suitelink::UnloadSimInterface();
    // The creation started a link; a window destroyed without its close leaves it running.
    MsgStop(nullptr);
    SetSendRecorder(previousRecorder);
    platform::SetErrorReporter({});
    platform::SetProgramDirForTest("");
  }

  void newWindow() {
    form.reset();
    form = std::make_unique<TForm1>();
    Form1 = form.get();
  }

  std::string testSoundFile() const { return programDir + "/Sounds/CRC.wav"; }
  void writeTestSound() const {
    std::filesystem::create_directories(programDir + "/Sounds");
    wavwriter::WriteWav(testSoundFile(), 48000, kTestSoundFrames, 1,
                        [](int64_t frame, int) { return TestSoundAt(frame); });
  }

  // Puts the stand-in library of the given variant (a folder below STANDINS) into the suite.
  void installLibrary(const std::string& variant) const {
    std::filesystem::copy_file(std::string(STANDINS) + "/" + variant + "/Tarkel_FS.so",
                               dir.path() + "/Tarkel_FS.so");
  }

  TIpcTagScope ipcTag;  // the version mutex, the link's list and port mutexes of this test alone
  TempDir dir;
  std::string programDir = dir.path() + "/sound";
  platform::TManualAudioClock clock;
  TSoundOutputs outputs;
  std::vector<std::string> errors;
  std::vector<TSentRecord> sent;
  TSendRecorder previousRecorder;
  std::unique_ptr<TForm1> form;
};
