#pragma once
// A module with its main window and its options window built in a temporary program folder,
// and the link's sends recorded, for the tests of the sound list and the options window.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "link/MsgDLL.h"
#include "platform/ErrorReporter.h"
#include "platform/ProgramDir.h"
#include "platform/audio/ManualClock.h"
#include "sound/MainWindow.h"
#include "sound/OptionsWindow.h"
#include "sound/SoundMessages.h"
#include "sound/SoundOutputs.h"
#include "sound/SoundTable.h"
#include "sound/StringGrid.h"
#include "support/TempDir.h"
#include "support/WavWriter.h"

// The test sound: a ramp from 0 up, so that where it plays from shows in the samples.
inline constexpr int kTestSoundFrames = 48000;
inline float TestSoundAt(int64_t frame) { return 0.9f * static_cast<float>(frame) / kTestSoundFrames; }

// What the Sounds folder holds besides the test sound.
struct Folder {
  bool cabin = false;
  bool bell = true;
};

class OptionsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_unique<platform::TManualAudioClock>();
    platform::SetProgramDirForTest(dir.path());
    platform::SetErrorReporter([this](const std::string& text) { errors.push_back(text); });
    SetSendRecorder([this](const TSentRecord& record) { sent.push_back(record); });
  }

  void TearDown() override {
    form2.reset();
    form1.reset();
    if (outputs) SoundOutputs = nullptr;
    outputs.reset();
    clock.reset();
    platform::SetErrorReporter({});
    platform::SetProgramDirForTest("");
    SetSendRecorder({});
  }

  // Builds both windows as the program block does, over a Sounds folder with the cabin
  // announcements and bell.wav as asked.
  void create(Folder folder = {}) {
    if (folder.cabin) dir.touch("Sounds/Selvora/consigne.wav");
    if (folder.bell) dir.touch("Sounds/bell.wav");
    dir.touch("Sounds/CRC.wav");  // makes the folder
    wavwriter::WriteWav(dir.path() + "/Sounds/CRC.wav", 48000, kTestSoundFrames, 1,
                        [](int64_t frame, int) { return TestSoundAt(frame); });
    if (SoundOutputs == nullptr) {
      outputs = std::make_unique<TSoundOutputs>();
      SoundOutputs = outputs.get();
    }
    form1 = std::make_unique<TForm1>();
    Form1 = form1.get();
    form1->FormCreate(form1.get());
    form2 = std::make_unique<TForm2>();
    Form2 = form2.get();
    form2->FormCreate(form2.get());
    sent.clear();
  }

  void show() {
    form2->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form2.get()));
    sent.clear();
  }

  const std::vector<TSentRecord>& sends() const { return sent; }
  void clearSends() { sent.clear(); }

  TStringGrid& grid() const { return *form2->StringGrid1; }

  // A cell of rows 1 and up, in the grid's viewport.
  QRect cellRect(int col, int row) const { return grid().visualRect(grid().model()->index(row - 1, col)); }
  QPoint cellCentre(int col, int row) const { return cellRect(col, row).center(); }
  void clickCell(int col, int row, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(grid().viewport(), Qt::LeftButton, modifiers, cellCentre(col, row));
  }
  // A press and release over a header cell.
  void clickHeader(int col) {
    QHeaderView* header = grid().horizontalHeader();
    const QPoint centre(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
  }

  std::unique_ptr<platform::TManualAudioClock> clock;
  TempDir dir;
  std::vector<std::string> errors;
  std::vector<TSentRecord> sent;
  std::unique_ptr<TSoundOutputs> outputs;  // until the main window owns them
  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TForm2> form2;
};

// The four messages of one row's report, headed by the count.
inline TSentRecord ListMessage(int32_t wparam, int32_t lparam) {
  return TSentRecord::Message(kSoundListInstr, MSG_SOUND_LIST, wparam, lparam);
}

inline std::vector<TSentRecord> RowReport(int32_t rows, int32_t row, int32_t volume, bool play, bool mute) {
  return {ListMessage(159, rows), ListMessage(160 + row, volume), ListMessage(1000 + row, play ? 1 : 0),
          ListMessage(2000 + row, mute ? 1 : 0)};
}
