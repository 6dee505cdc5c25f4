// The output half of the options window: its layout, the Test buttons on the manual audio clock,
// and the device buttons with their dialog.
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "OptionsFixture.h"
#include "sound/DeviceSelectDialog.h"

namespace {

using OptionsWindowTest = OptionsFixture;

// The largest absolute sample. 0 means the output stayed silent.
float Peak(const std::vector<float>& samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

// The grid keeps its 441-pixel width, and its height follows the window. The controls inside
// GroupBox1 are placed relative to it, while Button1, CancelBtn and SaveBtn sit on the window
// itself.
TEST_F(OptionsWindowTest, WindowAsDesigned) {
  create();
  EXPECT_EQ(form2->windowTitle(), "Sound Options");
  EXPECT_EQ(form2->size(), QSize(1084, 777));
  EXPECT_EQ(form2->minimumSize(), QSize(720, 332));
  EXPECT_EQ(form2->font().pixelSize(), 11);
  EXPECT_EQ(grid().geometry(), QRect(0, 0, 441, 777));
  show();
  form2->resize(900, 500);
  EXPECT_EQ(grid().geometry(), QRect(0, 0, 441, 500));
  EXPECT_EQ(grid().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(grid().editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(grid().horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
  EXPECT_EQ(form2->TrackBar1->geometry(), QRect(467, 352, 259, 25));
  EXPECT_EQ(form2->TrackBar1->minimum(), 0);
  EXPECT_EQ(form2->TrackBar1->maximum(), 100);
  EXPECT_EQ(form2->TrackBar1->value(), 100);
  EXPECT_EQ(form2->LabelVolume->text(), "100");
  EXPECT_EQ(form2->Label1->text(), "Volume :");

  struct Control {
    QWidget* widget;
    QWidget* parent;
    QRect place;
    const char* caption;
  };
  QGroupBox* group = form2->GroupBox1;
  const Control buttons[] = {
      {form2->ButtonConfigMainSPKR, group, {18, 25, 103, 57}, "Select Main SPKRs Device"},
      {form2->ButtonConfigAmbientCockpit, group, {18, 88, 103, 57}, "Select Ambient Sound Device Cockpit"},
      {form2->Button2, group, {275, 99, 47, 36}, "Test"},
      {form2->ButtonConfigAmbientExterior, group, {18, 151, 103, 57}, "Select Ambient Sound Device Exterior"},
      {form2->Button3, group, {275, 162, 47, 36}, "Test"},
      {form2->ButtonConfigAmbientCabin, group, {18, 214, 103, 57}, "Select Ambient Sound Device   Cabin"},
      {form2->Button4, group, {275, 225, 47, 36}, "Test"},
      {form2->Button1, form2.get(), {970, 44, 47, 36}, "Test"},
      {form2->CancelBtn, form2.get(), {467, 413, 75, 25}, "Cancel"},
      {form2->SaveBtn, form2.get(), {548, 413, 75, 25}, "Save"},
  };
  for (const Control& c : buttons) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(c.widget->parentWidget(), c.parent);
    EXPECT_EQ(c.widget->geometry(), c.place);
    EXPECT_EQ(static_cast<QPushButton*>(c.widget)->text(), c.caption);
  }
  EXPECT_EQ(group->geometry(), QRect(695, 8, 354, 281));
  EXPECT_EQ(group->title(), "Select Sound output devices");
  const std::pair<QLabel*, QPoint> labels[] = {{form2->LabelMainSpkrDevice, {135, 46}},
                                               {form2->LabelAmbientCockpitDevice, {135, 109}},
                                               {form2->LabelAmbientExteriorDevice, {135, 172}},
                                               {form2->LabelAmbientCabinDevice, {135, 235}}};
  for (const auto& [label, place] : labels) {
    EXPECT_EQ(label->parentWidget(), group);
    EXPECT_EQ(label->pos(), place);
    EXPECT_EQ(label->text(), "Default");
  }
}

// Each real show takes a new snapshot into playSoundsBackup, and closing restores the table from
// it. A second click while the window is visible takes no new snapshot, so closing brings entry 0
// back on. Reopening then snapshots the off state.
TEST_F(OptionsWindowTest, OptionsButtonShowsTheWindowAndEachShowMovesTheUndoPoint) {
  create();
  form->show();
  QTest::mouseClick(form->Options, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form2.get()));
  playSounds[0].Play = false;
  // Already visible: no new show, so the undo point stays.
  QTest::mouseClick(form->Options, Qt::LeftButton);
  EXPECT_TRUE(playSoundsBackup[0].Play);
  form2->close();
  EXPECT_FALSE(form2->isVisible());
  EXPECT_TRUE(playSounds[0].Play);

  playSounds[0].Play = false;
  QTest::mouseClick(form->Options, Qt::LeftButton);
  EXPECT_TRUE(form2->isVisible());
  EXPECT_FALSE(playSoundsBackup[0].Play);
}

// The exact order of the Tab key through the options window.
TEST_F(OptionsWindowTest, TabGoesGridSaveSliderCancelThroughTheGroupThenButton1) {
  create();
  show();
  const std::vector<QWidget*> expected = {&grid(),
                                          form2->SaveBtn,
                                          form2->TrackBar1,
                                          form2->CancelBtn,
                                          form2->ButtonConfigMainSPKR,
                                          form2->ButtonConfigAmbientCockpit,
                                          form2->ButtonConfigAmbientCabin,
                                          form2->ButtonConfigAmbientExterior,
                                          form2->Button2,
                                          form2->Button3,
                                          form2->Button4,
                                          form2->Button1};
  std::vector<QWidget*> order;
  // nextInFocusChain also passes widgets that take no Tab focus or are hidden. Only those Tab can
  // reach are kept, and the walk stops once as many as expected are collected.
  for (QWidget* w = &grid(); order.size() < expected.size(); w = w->nextInFocusChain())
    if (w->focusPolicy() & Qt::TabFocus && w->isVisible()) order.push_back(w);
  EXPECT_EQ(order, expected);
}

// savedDeviceNames lists main, cockpit, exterior and cabin in group order. Only the exterior
// output was set to Device B, so only its label and slot differ.
TEST_F(OptionsWindowTest, ShowTakesTheOutputsDeviceNamesIntoLabelsAndUndoPoint) {
  create();
  clock.SetDeviceNames({"Device A", "Device B"});
  SoundOutputs->ALAudioOutAmbientEXT.Device.SetDeviceName("Device B");
  show();
  EXPECT_EQ(form2->LabelAmbientExteriorDevice->text(), "Device B");
  EXPECT_EQ(form2->LabelMainSpkrDevice->text(), "Default");
  EXPECT_EQ(savedDeviceNames, (TDeviceNames{"Default", "Default", "Device B", "Default"}));
}

// The Test buttons, heard through the manual audio clock.
class OptionsTestButtonTest : public OptionsFixture {
 protected:
  // Every test starts with both windows created and the options window shown.
  void SetUp() override {
    OptionsFixture::SetUp();
    create();
    show();
  }

  // Renders frames and gives what each output received meanwhile, channel 0.
  std::array<std::vector<float>, 4> render(int64_t frames) {
    std::array<size_t, 4> before{};
    for (int g = 0; g < 4; ++g) before[g] = clock.Rendered(output(g)).size();
    clock.Advance(frames);
    std::array<std::vector<float>, 4> heard;
    for (int g = 0; g < 4; ++g) {
      const std::vector<float>& all = clock.Rendered(output(g));
      for (size_t i = before[g]; i < all.size(); i += static_cast<size_t>(clock.Channels()))
        heard[g].push_back(all[i]);
    }
    return heard;
  }
  platform::TALAudioOut& output(int group) const { return *SoundOutputs->OutputOf(static_cast<TSoundGroup>(group)); }
  // The index follows the group numbers: Button1 main, Button2 cockpit, Button3 exterior, Button4
  // cabin.
  QPushButton* testButton(int group) const {
    QPushButton* const buttons[] = {form2->Button1, form2->Button2, form2->Button3, form2->Button4};
    return buttons[group];
  }
  // Whether samples are the test sound from its beginning.
  static bool FromTheBeginning(const std::vector<float>& samples) {
    for (int64_t f : {0, 100, 1000})
      if (std::fabs(samples.at(static_cast<size_t>(f)) - TestSoundAt(f)) > 2e-3f) return false;
    return true;
  }
};

// Each press wires the test player into channel 0 of that group's mixer and the mixer into its
// output. The other three outputs stay silent.
TEST_F(OptionsTestButtonTest, EachTestButtonPlaysOnItsOutputAlone) {
  for (int group = 0; group < 4; ++group) {
    SCOPED_TRACE(group);
    QTest::mouseClick(testButton(group), Qt::LeftButton);
    const auto heard = render(2048);
    for (int other = 0; other < 4; ++other) {
      if (other == group)
        EXPECT_TRUE(FromTheBeginning(heard[other]));
      else
        EXPECT_EQ(Peak(heard[other]), 0.0f) << other;
    }
    EXPECT_EQ(SoundOutputs->MixerOf(static_cast<TSoundGroup>(group))->Channels[0]->InputPin.Source(),
              &SoundOutputs->ALWavePlayerTestSound.OutputPin);
    EXPECT_EQ(output(group).InputPin.Source(), &SoundOutputs->MixerOf(static_cast<TSoundGroup>(group))->OutputPin);
  }
  EXPECT_TRUE(sends().empty());
  EXPECT_TRUE(errors.empty());
}

// The first run's last sample is compared with the test sound at frame 8000, showing it had moved
// well past the start before the second press.
TEST_F(OptionsTestButtonTest, SecondPressRestartsFromTheBeginning) {
  QTest::mouseClick(form2->Button3, Qt::LeftButton);
  const auto first = render(8192);
  EXPECT_GT(first[sgAmbientExterior].back(), TestSoundAt(8000));
  QTest::mouseClick(form2->Button3, Qt::LeftButton);
  const auto second = render(2048);
  EXPECT_TRUE(FromTheBeginning(second[sgAmbientExterior]));
}

// The test sound plays at full level whatever the table holds: channel 0 keeps a coefficient of
// 1.0 although every entry has volume 5 and is muted.
TEST_F(OptionsTestButtonTest, IgnoresTheTablesVolumesAndMutes) {
  for (TplaySound& entry : playSounds) {
    *entry.volume = 5;
    *entry.mute = true;
  }
  QTest::mouseClick(form2->Button1, Qt::LeftButton);
  EXPECT_TRUE(FromTheBeginning(render(2048)[sgMainSKR]));
  EXPECT_EQ(SoundOutputs->ALAudioMixerMAINSPKR.Channels[0]->Coefficient(), 1.0);
}

// Testing another output unplugs the test sound from the main mixer, so the main speaker falls
// silent and the cockpit output starts from the beginning.
TEST_F(OptionsTestButtonTest, MovesToTheOutputTestedLast) {
  QTest::mouseClick(form2->Button1, Qt::LeftButton);
  render(4096);
  QTest::mouseClick(form2->Button2, Qt::LeftButton);
  const auto heard = render(2048);
  EXPECT_EQ(Peak(heard[sgMainSKR]), 0.0f);
  EXPECT_TRUE(FromTheBeginning(heard[sgAmbientCKPT]));
  EXPECT_EQ(SoundOutputs->ALAudioMixerMAINSPKR.Channels[0]->InputPin.Source(), nullptr);
}

// The device buttons, with the dialog answered by the test.
class OptionsDeviceTest : public OptionsTestButtonTest {
 protected:
  // Replaces the device dialog with a stub that counts calls and checks the parent window. An
  // empty choice answers as a dismissed dialog; otherwise the choice is set on the output and
  // confirmed.
  void SetUp() override {
    OptionsTestButtonTest::SetUp();
    clock.SetDeviceNames({"Device A", "Device B"});
    form2->SetDeviceSelectDialog([this](platform::TALAudioOut& output, QWidget* parent) {
      ++dialogs;
      EXPECT_EQ(parent, form2.get());
      if (choice.empty()) return false;
      output.Device.SetDeviceName(choice);
      return true;
    });
  }
  int dialogs = 0;
  std::string choice;
};

// Pressing a device button stops the test sound even when the dialog is dismissed. The device
// name, the label and the opened device stay unchanged.
TEST_F(OptionsDeviceTest, DismissedDialogStopsTheTestSoundAndChangesNothing) {
  QTest::mouseClick(form2->Button1, Qt::LeftButton);
  render(1024);
  QTest::mouseClick(form2->ButtonConfigMainSPKR, Qt::LeftButton);
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(SoundOutputs->ALWavePlayerTestSound.Enabled());
  EXPECT_EQ(Peak(render(1024)[sgMainSKR]), 0.0f);
  EXPECT_EQ(SoundOutputs->ALAudioOutMAINSPKR.Device.DeviceName(), "Default");
  EXPECT_EQ(form2->LabelMainSpkrDevice->text(), "Default");
  EXPECT_EQ(clock.OpenedDevice(SoundOutputs->ALAudioOutMAINSPKR), "");
}

// Each confirmed choice shows at once in its label and reopens the output on that device.
// savedDeviceNames stays all Default, and nothing is sent.
TEST_F(OptionsDeviceTest, ChosenDeviceShowsAtOnceAndTheOutputRunsOnIt) {
  const std::pair<QPushButton*, QLabel*> rows[] = {
      {form2->ButtonConfigMainSPKR, form2->LabelMainSpkrDevice},
      {form2->ButtonConfigAmbientCockpit, form2->LabelAmbientCockpitDevice},
      {form2->ButtonConfigAmbientExterior, form2->LabelAmbientExteriorDevice},
      {form2->ButtonConfigAmbientCabin, form2->LabelAmbientCabinDevice},
  };
  for (int group = 0; group < 4; ++group) {
    SCOPED_TRACE(group);
    choice = group % 2 == 0 ? "Device A" : "Device B";
    QTest::mouseClick(rows[group].first, Qt::LeftButton);
    EXPECT_EQ(rows[group].second->text(), QString::fromStdString(choice));
    EXPECT_EQ(output(group).Device.DeviceName(), choice);
    EXPECT_EQ(clock.OpenedDevice(output(group)), choice);
    EXPECT_TRUE(clock.IsOpen(output(group)));
  }
  EXPECT_EQ(savedDeviceNames, (TDeviceNames{"Default", "Default", "Default", "Default"}));
  EXPECT_FALSE(SoundOutputs->ALWavePlayerTestSound.Enabled());
  EXPECT_TRUE(sends().empty());
}

// The real dialog, answered as a user would.
class DeviceDialogTest : public OptionsFixture {
 protected:
  // Runs the dialog and, once it is up, lets answer act on its list and buttons.
  bool run(const std::function<void(QListWidget&, QDialogButtonBox&)>& answer) {
    // ShowDeviceSelctDialog blocks in the dialog's modal loop, and the zero timer fires inside
    // that loop once the dialog is active. Capturing answer by reference holds because run does
    // not return before the dialog closes.
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      answer(*dialog->findChild<QListWidget*>(), *dialog->findChild<QDialogButtonBox*>());
    });
    return ShowDeviceSelctDialog(SoundOutputs->ALAudioOutAmbientCKPT, nullptr);
  }
  static QStringList Items(const QListWidget& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i) items << list.item(i)->text();
    return items;
  }
};

// The list holds Default followed by the device names, with the output's current device
// preselected. Confirming row 1 sets Device A.
TEST_F(DeviceDialogTest, ListsTheDevicesWithTheCurrentOneAndSetsTheConfirmedOne) {
  create();
  clock.SetDeviceNames({"Device A", "Device B"});
  SoundOutputs->ALAudioOutAmbientCKPT.Device.SetDeviceName("Device B");
  QStringList items;
  QString selected;
  EXPECT_TRUE(run([&](QListWidget& list, QDialogButtonBox& buttons) {
    items = Items(list);
    selected = list.currentItem()->text();
    list.setCurrentRow(1);
    buttons.button(QDialogButtonBox::Ok)->click();
  }));
  EXPECT_EQ(items, (QStringList{"Default", "Device A", "Device B"}));
  EXPECT_EQ(selected, "Device B");
  EXPECT_EQ(SoundOutputs->ALAudioOutAmbientCKPT.Device.DeviceName(), "Device A");

  SoundOutputs->ALAudioOutAmbientCKPT.Device.SetDeviceName("default");
  // Cancel returns false and leaves the lowercase name as it was, even though another row was
  // chosen first.
  EXPECT_FALSE(run([&](QListWidget& list, QDialogButtonBox& buttons) {
    selected = list.currentItem()->text();
    list.setCurrentRow(2);
    buttons.button(QDialogButtonBox::Cancel)->click();
  }));
  EXPECT_EQ(selected, "Default");
  EXPECT_EQ(SoundOutputs->ALAudioOutAmbientCKPT.Device.DeviceName(), "default");
}

}  // namespace
