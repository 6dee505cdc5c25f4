#include "sound/MainWindow.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTimer>

#include "platform/ErrorReporter.h"
#include "platform/ProgramDir.h"
#include "platform/audio/ManualClock.h"
#include "sound/SoundOutputs.h"
#include "sound/SoundTable.h"
#include "support/TempDir.h"

namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramDirForTest(dir.path());
    platform::SetErrorReporter([this](const std::string& text) { errors.push_back(text); });
    quitRequested = hideRequested = startMinimized = serverSeen = false;
    SoundOutputs = &outputs;  // the creation makes the main-speaker players on them
    form = std::make_unique<TForm1>();
    Form1 = form.get();
  }
  void TearDown() override {
    form.reset();
    SoundOutputs = nullptr;
    platform::SetErrorReporter({});
    platform::SetProgramDirForTest("");
  }

  bool minimized() const { return form->windowState().testFlag(Qt::WindowMinimized); }

  TempDir dir;
  platform::TManualAudioClock clock;
  TSoundOutputs outputs;
  std::vector<std::string> errors;
  std::unique_ptr<TForm1> form;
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

TEST_F(MainWindowTest, Timer3TicksTheBoxOnceAndMinimizesWhenStartMinimized) {
  form->FormCreate(form.get());
  form->show();
  startMinimized = true;
  int changes = 0;
  QObject::connect(form->CheckBox1, &QCheckBox::toggled, [&] { ++changes; });
  form->Timer3Timer(form->Timer3);
  EXPECT_FALSE(form->Timer3->isActive());
  EXPECT_TRUE(form->CheckBox1->isChecked());
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(minimized());
}

TEST_F(MainWindowTest, Timer3WithoutStartMinimizedOnlyStopsItself) {
  form->FormCreate(form.get());
  form->show();
  form->Timer3Timer(form->Timer3);
  EXPECT_FALSE(form->Timer3->isActive());
  EXPECT_FALSE(form->CheckBox1->isChecked());
  EXPECT_FALSE(minimized());
}

TEST_F(MainWindowTest, QuitRequestClosesAtTheNextConnectTick) {
  form->FormCreate(form.get());
  form->show();
  form->TimerFSUIPCconnectTimer(form->TimerFSUIPCconnect);
  EXPECT_TRUE(form->isVisible());
  quitRequested = true;
  form->TimerFSUIPCconnectTimer(form->TimerFSUIPCconnect);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->TimerConnected->isActive());
}

}  // namespace
