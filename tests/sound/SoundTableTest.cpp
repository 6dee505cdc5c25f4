/*
 * Checks the sound table that InitSoundTable builds from the files found under the program
 * folder's Sounds folder. The fixture points the program folder at a fresh temporary folder, each
 * test creates only the sound files it needs there, then builds the table and inspects playSounds
 * together with the flags bellPresent and cabinSoundsPresent. The expected table below fixes every
 * entry's index, file and output, and the tests check the presence rules for the bell and the
 * cabin announcements, the per-entry volume and mute cells, and that building happens only when
 * InitSoundTable is called.
 */
#include "sound/SoundTable.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/ProgramDir.h"
#include "support/TempDir.h"

namespace {

class SoundTableTest : public ::testing::Test {
 protected:
  // Set before any test body runs, so that InitSoundTable looks for its files in this test's
  // temporary folder and not in an installed program folder.
  void SetUp() override { platform::SetProgramDirForTest(dir.path()); }
  void TearDown() override { platform::SetProgramDirForTest(""); }

  // Ends in a slash, so that an expected file name can be appended directly: "bell.wav" gives
  // <dir>/Sounds/bell.wav, the form the entries' fname is compared against.
  std::string sounds() const { return dir.path() + "/Sounds/"; }

  // A new temporary folder for each test, so a file touched by one test never affects another.
  TempDir dir;
};

// The table that the suite's commands count on, written out in full apart from the code that
// builds it: index, file below the Sounds folder, output. The last six exist only with the
// cabin announcements.
struct TExpectedEntry {
  // The position in playSounds; the entries below are listed in this order with no gaps.
  int index;
  const char* file;
  // The sound group whose output the entry plays on.
  TSoundGroup output;
};

constexpr TExpectedEntry kExpectedTable[] = {
    {0, "2500.wav", sgMainSKR},
    {1, "2000.wav", sgMainSKR},
    {2, "1000.wav", sgMainSKR},
    {3, "500.wav", sgMainSKR},
    {4, "400.wav", sgMainSKR},
    {5, "300.wav", sgMainSKR},
    {6, "200.wav", sgMainSKR},
    {7, "100.wav", sgMainSKR},
    {8, "50.wav", sgMainSKR},
    {9, "40.wav", sgMainSKR},
    {10, "30.wav", sgMainSKR},
    {11, "20.wav", sgMainSKR},
    {12, "10.wav", sgMainSKR},
    {13, "5.wav", sgMainSKR},
    {14, "hundred above.wav", sgMainSKR},
    {15, "minimum.wav", sgMainSKR},
    {16, "retard.wav", sgMainSKR},
    {17, "stall.wav", sgMainSKR},
    {18, "speed.wav", sgMainSKR},
    {19, "Windshear.wav", sgMainSKR},
    {20, "priority left.wav", sgMainSKR},
    {21, "priority right.wav", sgMainSKR},
    {22, "DualInput.wav", sgMainSKR},
    {23, "SingleChime.wav", sgMainSKR},
    {24, "CRC.wav", sgMainSKR},
    {25, "cavalry charge.wav", sgMainSKR},
    {26, "TripleClick.wav", sgMainSKR},
    {27, "Cricket.wav", sgMainSKR},
    {28, "Buzzer.wav", sgMainSKR},
    {29, "BuzzerH.wav", sgMainSKR},
    {30, "Cchord.wav", sgMainSKR},
    {31, "sink rate.wav", sgMainSKR},
    {32, "pull up.wav", sgMainSKR},
    {33, "terrain.wav", sgMainSKR},
    {34, "dont sink.wav", sgMainSKR},
    {35, "too low gear.wav", sgMainSKR},
    {36, "too low terrain.wav", sgMainSKR},
    {37, "too low flaps.wav", sgMainSKR},
    {38, "glideslope.wav", sgMainSKR},
    {39, "traffic traffic.wav", sgMainSKR},
    {40, "climb climb.wav", sgMainSKR},
    {41, "descend descend.wav", sgMainSKR},
    {42, "clear of conflict.wav", sgMainSKR},
    {43, "terrain ahead.wav", sgMainSKR},
    {44, "seatbelt.wav", sgAmbientCabin},
    {45, "nosmoking.wav", sgAmbientCabin},
    {46, "climb crossing climb.wav", sgMainSKR},
    {47, "climb climb now.wav", sgMainSKR},
    {48, "descend crossing descend.wav", sgMainSKR},
    {49, "descend descend now.wav", sgMainSKR},
    {50, "increase climb increase climb.wav", sgMainSKR},
    {51, "increase descent increase descent.wav", sgMainSKR},
    {52, "leveloff leveloff.wav", sgMainSKR},
    {53, "maintain VS crossing maintain.wav", sgMainSKR},
    {54, "maintain VS maintain.wav", sgMainSKR},
    {55, "monitor VS.wav", sgMainSKR},
    {56, "CVRtest.wav", sgMainSKR},
    {57, "GPWS test.wav", sgMainSKR},
    {58, "GPWS test2.wav", sgMainSKR},
    {59, "obstacle ahead.wav", sgMainSKR},
    {60, "10retard.wav", sgMainSKR},
    {61, "20retard.wav", sgMainSKR},
    {62, "PTU.wav", sgMainSKR},
    {63, "OuterMarker.wav", sgMainSKR},
    {64, "MiddleMarker.wav", sgMainSKR},
    {65, "InnerMarker.wav", sgMainSKR},
    {66, "STALL_CRICKET.wav", sgMainSKR},
    {67, "EVAC.wav", sgAmbientCKPT},
    {68, "Relay.wav", sgAmbientCKPT},
    {69, "Avionics.wav", sgAmbientCKPT},
    {70, "Elec.wav", sgAmbientCKPT},
    {71, "Aircond.wav", sgAmbientCKPT},
    {72, "APconnect.wav", sgAmbientCKPT},
    {73, "bell.wav", sgAmbientCKPT},
    {74, "pitch.wav", sgMainSKR},
    {75, "V1.wav", sgMainSKR},
    {76, "1.wav", sgMainSKR},
    {77, "2.wav", sgMainSKR},
    {78, "3.wav", sgMainSKR},
    {79, "4.wav", sgMainSKR},
    {80, "6.wav", sgMainSKR},
    {81, "7.wav", sgMainSKR},
    {82, "8.wav", sgMainSKR},
    {83, "9.wav", sgMainSKR},
    {84, "11.wav", sgMainSKR},
    {85, "12.wav", sgMainSKR},
    {86, "13.wav", sgMainSKR},
    {87, "14.wav", sgMainSKR},
    {88, "15.wav", sgMainSKR},
    {89, "16.wav", sgMainSKR},
    {90, "17.wav", sgMainSKR},
    {91, "18.wav", sgMainSKR},
    {92, "19.wav", sgMainSKR},
    {93, "60.wav", sgMainSKR},
    {94, "70.wav", sgMainSKR},
    {95, "80.wav", sgMainSKR},
    {96, "90.wav", sgMainSKR},
    {97, "100and.wav", sgMainSKR},
    {98, "25 00.wav", sgMainSKR},
    {99, "stuckPTT.wav", sgMainSKR},
    {100, "cabin_chime.wav", sgAmbientCabin},
    {101, "Gear.wav", sgAmbientExterior},
    {102, "Gear Door.wav", sgAmbientExterior},
    {103, "retard retard.wav", sgMainSKR},
    {104, "brake.wav", sgMainSKR},
    {105, "flare.wav", sgMainSKR},
    {106, "keep max reverse.wav", sgMainSKR},
    {107, "set max reverse.wav", sgMainSKR},
    {108, "standby.wav", sgMainSKR},
    {109, "stop rudder input.wav", sgMainSKR},
    {110, "rwy too short.wav", sgMainSKR},
    {111, "ring.wav", sgMainSKR},
    {112, "crash.wav", sgAmbientExterior},
    {113, "scrape.wav", sgAmbientExterior},
    {114, "EXTERNAL HORN.wav", sgAmbientExterior},
    {115, "Selvora/consigne.wav", sgAmbientCabin},
    {116, "Selvora/takeoff.wav", sgAmbientCabin},
    {117, "Selvora/landing.wav", sgAmbientCabin},
    {118, "Selvora/arrival.wav", sgAmbientCabin},
    {119, "Selvora/welcome.wav", sgAmbientCabin},
    {120, "Selvora/turbulence.wav", sgAmbientCabin},
};

// The parameter tells whether the test creates consigne.wav, that is, whether the table should
// include the six cabin announcements.
class WholeTableTest : public SoundTableTest, public ::testing::WithParamInterface<bool> {};

// Every entry enabled, at volume 100 and unmuted, each with cells of its own, and only
// consigne.wav decides whether the announcements are there.
TEST_P(WholeTableTest, EveryEntryHasItsFileAndOutputAndStartsEnabledAtFullVolumeUnmuted) {
  const bool cabin = GetParam();
  dir.touch("Sounds/bell.wav");
  // Without the cabin announcements, takeoff.wav is created instead, to show that an announcement
  // file other than consigne.wav does not make the announcements count as present.
  dir.touch(cabin ? "Sounds/Selvora/consigne.wav" : "Sounds/Selvora/takeoff.wav");
  InitSoundTable();
  EXPECT_EQ(cabinSoundsPresent, cabin);
  // 115 base entries (indexes 0 to 114), plus the six Selvora entries 115 to 120 when consigne.wav
  // is present, giving 121.
  const size_t length = cabin ? 121 : 115;
  ASSERT_EQ(playSounds.size(), length);
  std::set<const void*> cells;
  for (const TExpectedEntry& expected : kExpectedTable) {
    // Skips the Selvora entries when the table is expected to stop at 115, so one expected table
    // serves both parameters.
    if (static_cast<size_t>(expected.index) >= length) continue;
    SCOPED_TRACE(expected.index);
    // The entry's index within playSounds is its expected index, so a missing or reordered entry
    // shows up as a wrong file or output.
    const TplaySound& entry = playSounds[static_cast<size_t>(expected.index)];
    EXPECT_EQ(entry.fname, sounds() + expected.file);
    EXPECT_EQ(entry.SoundGroup, expected.output);
    EXPECT_TRUE(entry.Play);
    EXPECT_EQ(*entry.volume, 100);
    EXPECT_FALSE(*entry.mute);
    // Both pointers go into one set, so a cell shared by two entries, or shared between an entry's
    // volume and its mute, would make the set smaller.
    cells.insert(entry.volume);
    cells.insert(entry.mute);
  }
  // With no sharing, each entry adds two addresses: 115 entries give 230 and 121 entries give 242.
  EXPECT_EQ(cells.size(), 2 * length);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutCabinAnnouncements, WholeTableTest, ::testing::Bool());

// Entry 73 keeps its position even without bell.wav, so later indexes do not move; its fname is
// only the folder, its name is empty, and its output is unchanged.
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

// Both optional files are created, so the table has all 121 entries and the bell entry has a
// non-empty name that can be compared with the others.
TEST_F(SoundTableTest, NamesAreDistinct) {
  dir.touch("Sounds/bell.wav");
  dir.touch("Sounds/Selvora/consigne.wav");
  InitSoundTable();
  std::set<std::string> names;
  for (const TplaySound& entry : playSounds) names.insert(SoundName(entry));
  EXPECT_EQ(names.size(), playSounds.size());
}

// Copying an entry copies its volume and mute pointers, so writes through the copy reach the
// table's cells, while Play is a plain field that belongs to the copy alone.
TEST_F(SoundTableTest, CopiesShareTheEntrysCellsButNotItsFields) {
  InitSoundTable();
  TplaySound copy = playSounds[5];
  *copy.volume = 40;
  *copy.mute = true;
  copy.Play = false;
  EXPECT_EQ(*playSounds[5].volume, 40);
  EXPECT_TRUE(*playSounds[5].mute);
  EXPECT_TRUE(playSounds[5].Play);
  // Entries 5 and 6 are neighbours, yet each has its own cells, so changing one entry's volume or
  // mute does not change the next entry.
  EXPECT_NE(playSounds[5].volume, playSounds[6].volume);
  EXPECT_NE(playSounds[5].mute, playSounds[6].mute);
}

// The table is built only when InitSoundTable is called: consigne.wav created after the build
// leaves it at 115 entries until InitSoundTable is called again.
TEST_F(SoundTableTest, FilesAddedLaterChangeNothingUntilTheTableIsBuiltAgain) {
  InitSoundTable();
  dir.touch("Sounds/Selvora/consigne.wav");
  EXPECT_EQ(playSounds.size(), 115u);
}

}  // namespace
