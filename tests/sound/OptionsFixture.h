#pragma once
// A module with its main window and its options window built as the program block builds them,
// in the main window fixture's suite: outputs on the manual clock, sends recorded. For the tests
// of the sound list and the options window.
#include <QHeaderView>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "sound/OptionsWindow.h"
#include "sound/SoundMessages.h"
#include "sound/SoundOutputs.h"
#include "sound/SoundTable.h"
#include "sound/StringGrid.h"

// What the Sounds folder holds besides the test sound.
struct Folder {
  bool cabin = false;
  bool bell = true;
};

class OptionsFixture : public MainWindowFixture {
 protected:
  void TearDown() override {
    form2.reset();
    MainWindowFixture::TearDown();
  }

  // Creates the main window, then the options window, over a Sounds folder with the cabin
  // announcements and bell.wav as asked.
  void create(Folder folder = {}) {
    if (folder.cabin) dir.touch("sound/Sounds/Selvora/consigne.wav");
    if (folder.bell) dir.touch("sound/Sounds/bell.wav");
    form->FormCreate(form.get());
    form2 = std::make_unique<TForm2>();
    Form2 = form2.get();
    form2->FormCreate(form2.get());
    sent.clear();
  }

  // Both windows again, as at a new start.
  void recreate(Folder folder) {
    if (form2) {
      form2.reset();
      newWindow();
    }
    create(folder);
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
