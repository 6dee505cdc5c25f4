// The default reporter's boxes: one per text while it is open, freed once clicked away, so that a
// failure that repeats on an unattended rig neither stacks windows nor grows the module.
#include "platform/ErrorReporter.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::ReportError;

std::vector<QMessageBox*> shownBoxes() {
  std::vector<QMessageBox*> boxes;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) boxes.push_back(box);
  return boxes;
}

// Clicks the box away as the user would and lets the event loop free what it frees.
void clickAway(QMessageBox* box) {
  box->button(QMessageBox::Ok)->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// How often line stands on a line of its own in written (the offscreen platform adds notes of
// its own to stderr).
int timesWritten(const std::string& written, const std::string& line) {
  int times = 0;
  for (size_t at = written.find(line + '\n'); at != std::string::npos; at = written.find(line + '\n', at + 1))
    if (at == 0 || written[at - 1] == '\n') ++times;
  return times;
}

class ErrorReporterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(shownBoxes().empty()); }
  void TearDown() override {
    for (QMessageBox* box : shownBoxes()) clickAway(box);
  }
};

TEST_F(ErrorReporterTest, TheSameTextRaisedManyTimesShowsOneBoxAndWritesEveryLine) {
  const std::string text = "The sound output main speakers plays silently: the device was lost.";
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 40; ++i) ReportError(text);
  EXPECT_EQ(timesWritten(::testing::internal::GetCapturedStderr(), "sound-module: " + text), 40);
  const std::vector<QMessageBox*> boxes = shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->text().toStdString(), text);
  EXPECT_FALSE(boxes[0]->isModal());
}

TEST_F(ErrorReporterTest, AnotherTextShowsABoxOfItsOwn) {
  ::testing::internal::CaptureStderr();
  ReportError("first failure");
  ReportError("second failure");
  ReportError("first failure");
  ::testing::internal::GetCapturedStderr();
  std::vector<QString> texts;
  for (QMessageBox* box : shownBoxes()) texts.push_back(box->text());
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<QString>{"first failure", "second failure"}));
}

// Every window that a report opened is gone once clicked, however often the failure comes back.
TEST_F(ErrorReporterTest, AClickedBoxIsFreedAndTheNextReportOpensANewOne) {
  const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 20; ++i) {
    ReportError("the sound server went away");
    ReportError("the sound server went away");
    const std::vector<QMessageBox*> boxes = shownBoxes();
    ASSERT_EQ(boxes.size(), 1u) << i;
    QPointer<QMessageBox> box = boxes[0];
    clickAway(box);
    EXPECT_TRUE(box.isNull()) << i;
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
}

}  // namespace
