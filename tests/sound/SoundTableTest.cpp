#include "sound/SoundTable.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/ProgramDir.h"
#include "support/TempDir.h"

namespace {

class SoundTableTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramDirForTest(dir.path()); }
  void TearDown() override { platform::SetProgramDirForTest(""); }

  std::string sounds() const { return dir.path() + "/Sounds/"; }

  TempDir dir;
};

TEST_F(SoundTableTest, WithoutCabinAnnouncementsHas115Entries) {
  dir.touch("Sounds/bell.wav");
  dir.touch("Sounds/Selvora/takeoff.wav");  // only consigne.wav decides
  InitSoundTable();
  EXPECT_FALSE(cabinSoundsPresent);
  ASSERT_EQ(playSounds.size(), 115u);
  EXPECT_EQ(playSounds[0].fname, sounds() + "2500.wav");
  EXPECT_EQ(playSounds[98].fname, sounds() + "25 00.wav");
  EXPECT_EQ(playSounds[114].fname, sounds() + "EXTERNAL HORN.wav");
}

TEST_F(SoundTableTest, CabinAnnouncementsAddSixEntriesFromTheirSubfolder) {
  dir.touch("Sounds/Selvora/consigne.wav");
  InitSoundTable();
  EXPECT_TRUE(cabinSoundsPresent);
  ASSERT_EQ(playSounds.size(), 121u);
  const char* files[] = {"consigne.wav", "takeoff.wav", "landing.wav",
                         "arrival.wav",  "welcome.wav", "turbulence.wav"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(playSounds[115 + i].fname, sounds() + "Selvora/" + files[i]);
    EXPECT_EQ(playSounds[115 + i].SoundGroup, sgAmbientCabin);
  }
}

TEST_F(SoundTableTest, MissingBellLeavesTheBareFolderAndAnEmptyName) {
  InitSoundTable();
  EXPECT_FALSE(bellPresent);
  EXPECT_EQ(playSounds[73].fname, sounds());
  EXPECT_EQ(SoundName(playSounds[73]), "");
  EXPECT_EQ(playSounds[73].SoundGroup, sgAmbientCKPT);
}

TEST_F(SoundTableTest, PresentBellKeepsItsFile) {
  dir.touch("Sounds/bell.wav");
  InitSoundTable();
  EXPECT_TRUE(bellPresent);
  EXPECT_EQ(SoundName(playSounds[73]), "bell.wav");
}

TEST_F(SoundTableTest, EveryEntryIsOnItsOutputEnabledAtFullVolumeAndUnmuted) {
  dir.touch("Sounds/Selvora/consigne.wav");
  InitSoundTable();
  for (size_t i = 0; i < playSounds.size(); ++i) {
    TSoundGroup expected = sgMainSKR;
    if (i >= 67 && i <= 73) expected = sgAmbientCKPT;
    if (i == 101 || i == 102 || (i >= 112 && i <= 114)) expected = sgAmbientExterior;
    if (i == 44 || i == 45 || i == 100 || i >= 115) expected = sgAmbientCabin;
    SCOPED_TRACE(i);
    EXPECT_EQ(playSounds[i].SoundGroup, expected);
    EXPECT_TRUE(playSounds[i].Play);
    EXPECT_EQ(*playSounds[i].volume, 100);
    EXPECT_FALSE(*playSounds[i].mute);
  }
}

TEST_F(SoundTableTest, NamesAreDistinct) {
  dir.touch("Sounds/bell.wav");
  dir.touch("Sounds/Selvora/consigne.wav");
  InitSoundTable();
  std::set<std::string> names;
  for (const TplaySound& entry : playSounds) names.insert(SoundName(entry));
  EXPECT_EQ(names.size(), playSounds.size());
}

TEST_F(SoundTableTest, CopiesShareTheEntrysCellsButNotItsFields) {
  InitSoundTable();
  TplaySound copy = playSounds[5];
  *copy.volume = 40;
  *copy.mute = true;
  copy.Play = false;
  EXPECT_EQ(*playSounds[5].volume, 40);
  EXPECT_TRUE(*playSounds[5].mute);
  EXPECT_TRUE(playSounds[5].Play);
  EXPECT_NE(playSounds[5].volume, playSounds[6].volume);
  EXPECT_NE(playSounds[5].mute, playSounds[6].mute);
}

TEST_F(SoundTableTest, FilesAddedLaterChangeNothingUntilTheTableIsBuiltAgain) {
  InitSoundTable();
  dir.touch("Sounds/Selvora/consigne.wav");
  EXPECT_EQ(playSounds.size(), 115u);
}

}  // namespace
