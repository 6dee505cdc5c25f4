// What each way out of the options window leaves: Save, Cancel and a close from the frame.
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <filesystem>

#include "OptionsFixture.h"
#include "sound/MessageDecoder.h"
#include "sound/Settings.h"

namespace {

enum class WayOut { Save, Cancel, Frame };

class OptionsWaysOutTest : public OptionsFixture {
 protected:
  // A visit: entry 0 disabled in the grid, entry 1 set to 40 with the slider, the cockpit
  // output moved to "Device B", while entry 2 stays muted from before the visit.
  void visit() {
    clock.SetDeviceNames({"Device A", "Device B"});
    *playSounds[2].mute = true;
    show();
    // The device dialog is stubbed: it moves the output to "Device B" and reports success, so the
    // cockpit button changes the device without a real dialog.
    form2->SetDeviceSelectDialog([](platform::TALAudioOut& output, QWidget*) {
      output.Device.SetDeviceName("Device B");
      return true;
    });
    clickCell(0, 1);
    clickCell(1, 2);
    form2->TrackBar1->setValue(40);
    QTest::mouseClick(form2->ButtonConfigAmbientCockpit, Qt::LeftButton);
    clock.Advance(1024);
    // Sends are cleared after the visit, so the later counts cover only what leaving sends.
    clearSends();
  }

  // Exactly one branch matches each WayOut value.
  void leave(WayOut way) {
    if (way == WayOut::Save) QTest::mouseClick(form2->SaveBtn, Qt::LeftButton);
    if (way == WayOut::Cancel) QTest::mouseClick(form2->CancelBtn, Qt::LeftButton);
    if (way == WayOut::Frame) form2->close();
  }

  // The enablement of row 1 in each full list sent.
  std::vector<int32_t> row1PlayInFullLists() const {
    std::vector<int32_t> values;
    // A text record opens a full list and a record with WParam 159 closes it; in between, non-text
    // records with WParam 1001 carry the value in LParam. For example, text, then 1001 with LParam
    // 0, then 159 gives {0}.
    bool inFullList = false;
    for (const TSentRecord& record : sends()) {
      if (record.isText) inFullList = true;
      if (record.WParam == 159) inFullList = false;
      if (inFullList && !record.isText && record.WParam == 1001) values.push_back(record.LParam);
    }
    return values;
  }
};

// Each case holds what one way out must leave: entry 0's play flag, the cockpit device name,
// whether the settings file exists, how many full lists were sent and whether the outputs were
// opened again.
struct WayOutCase {
  const char* name;
  WayOut way;
  bool play;
  const char* cockpitDevice;
  bool written;
  size_t fullLists;
  bool outputsReopened;
};

class EachWayOutTest : public OptionsWaysOutTest, public ::testing::WithParamInterface<WayOutCase> {};

TEST_P(EachWayOutTest, LeavesWhatItShould) {
  const WayOutCase& c = GetParam();
  create();
  visit();
  leave(c.way);

  EXPECT_FALSE(form2->isVisible());
  EXPECT_EQ(playSounds[0].Play, c.play);
  EXPECT_EQ(*playSounds[1].volume, 40);
  EXPECT_TRUE(*playSounds[2].mute);
  EXPECT_EQ(SoundOutputs->ALAudioOutAmbientCKPT.Device.DeviceName(), c.cockpitDevice);
  // An output on "Default" is reported as opened on "", so the Cancel case expects "" here.
  const std::string opened = c.cockpitDevice == std::string("Default") ? "" : c.cockpitDevice;
  EXPECT_EQ(clock.OpenedDevice(SoundOutputs->ALAudioOutAmbientCKPT), opened);
  for (int group = sgMainSKR; group <= sgAmbientCabin; ++group) {
    const platform::TALAudioOut& output = *SoundOutputs->OutputOf(static_cast<TSoundGroup>(group));
    EXPECT_TRUE(output.Enabled());
    // A reopened output has rendered nothing yet, so an empty render means a reopen; only the
    // Cancel case expects one.
    EXPECT_EQ(clock.Rendered(output).empty(), c.outputsReopened) << group;
  }

  ASSERT_EQ(std::filesystem::exists(SettingsPath()), c.written);
  if (c.written) {
    const std::string xml = FileContent(SettingsPath());
    EXPECT_NE(xml.find("<ambientCKPT>Device B</ambientCKPT>"), std::string::npos);
    EXPECT_NE(xml.find("<sound volume=\"100\" play=\"false\">2500.wav</sound>"), std::string::npos);
    EXPECT_NE(xml.find("<sound volume=\"40\" play=\"true\">2000.wav</sound>"), std::string::npos);
  }

  // Each full list is 461 sends: Save and Cancel expect 922, Frame expects 461.
  EXPECT_EQ(sends().size(), c.fullLists * 461);
  // Every full list must carry the same play value, for example {0, 0} after Save.
  EXPECT_EQ(row1PlayInFullLists(), std::vector<int32_t>(c.fullLists, c.play ? 1 : 0));
  EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(WaysOut, EachWayOutTest,
                         ::testing::Values(WayOutCase{"Save", WayOut::Save, false, "Device B", true, 2, false},
                                           WayOutCase{"Cancel", WayOut::Cancel, true, "Default", false, 2, true},
                                           WayOutCase{"Frame", WayOut::Frame, true, "Device B", false, 1, false}),
                         [](const ::testing::TestParamInfo<WayOutCase>& info) { return info.param.name; });

TEST_F(OptionsWaysOutTest, SettingMessageDuringAVisitMovesTheUndoPoint) {
  create();
  visit();  // entry 0 disabled and the cockpit on "Device B" before the message
  // The settings message becomes the new undo point, so Cancel keeps entry 0 and entry 5 disabled
  // and keeps "Device B", but restores entry 3, which was changed after it.
  SoundMsgDecode(MSG_SOUND_SETTING, 2000 + 5, 0);
  clickCell(0, 4);  // entry 3 disabled after it
  QTest::mouseClick(form2->CancelBtn, Qt::LeftButton);

  EXPECT_FALSE(playSounds[0].Play);
  EXPECT_FALSE(playSounds[5].Play);
  EXPECT_TRUE(playSounds[3].Play);
  EXPECT_EQ(SoundOutputs->ALAudioOutAmbientCKPT.Device.DeviceName(), "Device B");
  EXPECT_EQ(form2->LabelAmbientCockpitDevice->text(), "Device B");
}

TEST_F(OptionsWaysOutTest, CancelSwitchesEveryOutputOffAndOnWithTheSavedNames) {
  clock.SetDeviceNames({"Device A", "Device B"});
  create();
  // The device name is set before show(), so Cancel reopens the exterior output on "Device A"
  // rather than on the default.
  SoundOutputs->ALAudioOutAmbientEXT.Device.SetDeviceName("Device A");
  show();
  QTest::mouseClick(form2->CancelBtn, Qt::LeftButton);
  const TDeviceNames expected = {"Default", "Default", "Device A", "Default"};
  EXPECT_EQ(OutputDeviceNames(), expected);
  EXPECT_EQ(clock.OpenedDevice(SoundOutputs->ALAudioOutAmbientEXT), "Device A");
}

TEST_F(OptionsWaysOutTest, FailedSaveLeavesTheWindowOpenAndSendsNothing) {
  create();
  visit();
  // A directory at the settings path makes the write fail.
  std::filesystem::create_directories(SettingsPath());  // a folder where the file should go
  QTest::mouseClick(form2->SaveBtn, Qt::LeftButton);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(form2->isVisible());
  EXPECT_TRUE(sends().empty());
  EXPECT_FALSE(playSoundsBackup[0].Play);  // the snapshot was already taken
  // A close from the frame after the failed save still keeps the edits: entry 0 stays disabled.
  form2->close();
  EXPECT_FALSE(playSounds[0].Play);
}

}  // namespace
