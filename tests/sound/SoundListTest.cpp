// The sound list report to instrument type 17.
#include "OptionsFixture.h"
#include "sound/MessageDecoder.h"
#include "sound/SoundList.h"

namespace {

using SoundListTest = OptionsFixture;

// Expected text record carrying one row's name, written as the row number, '@', then the name.
TSentRecord NameText(const std::string& text) { return TSentRecord::Text(kSoundListInstr, MSG_SOUND_LIST, text); }

TEST_F(SoundListTest, WholeListHeadsWithTheRowCountAndSendsEveryRowInOrder) {
  struct Case {
    Folder folder;
    int entries;
    const char* lastText;
  };
  const Case cases[] = {
      {{.cabin = false}, 115, "115@EXTERNAL HORN"},
      {{.cabin = true}, 121, "121@turbulence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    recreate(c.folder);
    SendSoundList(kWholeSoundList);
    const auto& list = sends();
    // The whole list is one count message, then four per row: name, volume, first flag and second
    // flag. The count message carries the number of rows plus one.
    ASSERT_EQ(list.size(), static_cast<size_t>(1 + 4 * c.entries));
    EXPECT_EQ(list[0], ListMessage(159, c.entries + 1));
    EXPECT_EQ(list[1], NameText("1@2500"));
    EXPECT_EQ(list[2], ListMessage(161, 100));
    EXPECT_EQ(list[3], ListMessage(1001, 1));
    EXPECT_EQ(list[4], ListMessage(2001, 0));
    // Row n's name sits at 1 + 4 * (n - 1), so index 97 is row 25.
    EXPECT_EQ(list[4 * 24 + 1], NameText("25@CRC"));
    const size_t last = list.size() - 4;
    EXPECT_EQ(list[last], NameText(c.lastText));
    EXPECT_EQ(list[last + 1], ListMessage(160 + c.entries, 100));
    EXPECT_EQ(list[last + 2], ListMessage(1000 + c.entries, 1));
    EXPECT_EQ(list[last + 3], ListMessage(2000 + c.entries, 0));
  }
}

TEST_F(SoundListTest, SettingMessagesReportTheirRowAndTheRequestTheWholeList) {
  create();
  // Setting codes count rows from zero, while reports count them from one. So 2000 sets row 1's
  // first flag, and 1009 sets row 10's volume, which the grid also takes.
  SoundMsgDecode(MSG_SOUND_SETTING, 2000, 1);
  EXPECT_EQ(sends(), RowReport(116, 1, 100, true, false));

  clearSends();
  SoundMsgDecode(MSG_SOUND_SETTING, 1000 + 9, 150);
  EXPECT_EQ(sends(), RowReport(116, 10, 150, true, false));
  EXPECT_EQ(grid().Cells(3, 10), "150");

  clearSends();
  // 3000 + i sets the second flag of row i + 1.
  SoundMsgDecode(MSG_SOUND_SETTING, 3000 + 114, 1);
  EXPECT_EQ(sends(), RowReport(116, 115, 100, true, true));

  clearSends();
  SoundMsgDecode(MSG_SOUND_SETTING, 2000 + 3, 0);
  EXPECT_EQ(sends(), RowReport(116, 4, 100, false, false));

  clearSends();
  // The request code asks for the whole list, 1 + 4 * 115 = 461 sends. It now carries the changes
  // made above at rows 10, 4 and 115.
  SoundMsgDecode(MSG_SOUND_SETTING, 159, kSoundListRequestCode);
  ASSERT_EQ(sends().size(), 461u);
  EXPECT_EQ(sends()[4 * 9 + 2], ListMessage(170, 150));
  EXPECT_EQ(sends()[4 * 3 + 3], ListMessage(1004, 0));
  EXPECT_EQ(sends()[4 * 114 + 4], ListMessage(2115, 1));
}

TEST_F(SoundListTest, OneRowSendsTheCountAndItsThreeValuesWithoutItsName) {
  create();
  *playSounds[6].volume = 150;
  playSounds[6].Play = false;
  *playSounds[6].mute = true;
  // Showing the window copies the table's volume into the grid, which the report reads. Play and
  // mute go out as the first and second flag.
  form2->FormShow(nullptr);
  SendSoundList(7);
  EXPECT_EQ(sends(), RowReport(116, 7, 150, false, true));
}

TEST_F(SoundListTest, VolumeComesFromTheGridAndTheStateFromTheTable) {
  create();
  *playSounds[0].volume = 30;  // not shown until the next show
  playSounds[0].Play = false;
  // Without a new show the grid still holds 100, while Play is read from the table at once.
  SendSoundList(1);
  EXPECT_EQ(sends(), RowReport(116, 1, 100, false, false));
}

TEST_F(SoundListTest, BellRowWithoutItsFileSendsAnEmptyName) {
  create({.bell = false});
  SendSoundList(kWholeSoundList);
  EXPECT_EQ(sends()[1 + 4 * 73], NameText("74@"));
}

TEST_F(SoundListTest, NamesTravelAsLatin1WithAQuestionMarkBeyondIt) {
  create();
  const struct {
    QString name;
    std::string sent;
  } cases[] = {
      {QString::fromUtf8("caf\u00e9"), "1@caf\xe9"},
      {QString::fromUtf8("\u03a9mega"), "1@?mega"},
      {QString::fromUtf8("a\U0001F50Ab"), "1@a?b"},
  };
  // An accented letter becomes its Latin-1 byte. A letter outside Latin-1 and a character beyond
  // the basic plane, which is two UTF-16 units, each become one '?'.
  for (const auto& c : cases) {
    grid().SetCells(1, 1, c.name);
    clearSends();
    SendSoundList(kWholeSoundList);
    EXPECT_EQ(sends()[1], NameText(c.sent));
  }
}

TEST_F(SoundListTest, RowsNoCallerPassesSendNothing) {
  create();
  // 116 is one past the last of the 115 rows.
  for (int32_t row : {0, -2, 116, 1000}) SendSoundList(row);
  EXPECT_TRUE(sends().empty());
}

}  // namespace
