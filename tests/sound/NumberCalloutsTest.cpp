/*
 * Checks how numbers become FWC callouts. BuildNumberCallout fills the shared FWCqueue with copies
 * of playSounds entries, and its last element is spoken first. NumberSoundIndex maps a single
 * number to the entry holding its word. SetUp points the program directory at a temporary folder
 * before InitSoundTable builds the table. TearDown empties the queue and clears the directory so
 * later tests start clean.
 */
#include "sound/NumberCallouts.h"

#include <gtest/gtest.h>

#include "platform/ProgramDir.h"
#include "sound/SoundTable.h"
#include "support/TempDir.h"

namespace {

class NumberCalloutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramDirForTest(dir.path());
    InitSoundTable();
  }
  void TearDown() override {
    FWCqueue.clear();
    platform::SetProgramDirForTest("");
  }

  // The queue's entries in speaking order: the last element speaks first.
  static std::vector<std::string> spoken() {
    std::vector<std::string> names;
    // Walks backwards because the queue's back is spoken first.
    for (auto part = FWCqueue.rbegin(); part != FWCqueue.rend(); ++part) names.push_back(SoundName(*part));
    return names;
  }

  TempDir dir;
};

TEST_F(NumberCalloutsTest, NumbersAreSpokenAsTheirWords) {
  struct Case {
    int32_t n;
    std::vector<int32_t> entries;
  };
  // Numbers above 100 are not always spoken to the unit: 105 speaks as 100, and 115 gives the same
  // three entries as 110. 47 gives the word for 40 and then the word for 7.
  const Case cases[] = {
      {0, {76}},          {7, {81}},           {15, {88}},          {20, {11}},
      {25, {11, 13}},     {30, {10}},          {47, {9, 81}},       {99, {96, 83}},
      {100, {7}},         {105, {7}},          {110, {76, 97, 12}}, {115, {76, 97, 12}},
      {150, {76, 97, 8}}, {250, {77, 97, 8}},  {300, {5}},          {400, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    BuildNumberCallout(c.n);
    std::vector<std::string> expected;
    for (int32_t entry : c.entries) expected.push_back(SoundName(playSounds[entry]));
    EXPECT_EQ(spoken(), expected);
  }
}

TEST_F(NumberCalloutsTest, WordsOfEveryNumberMatchTheirFiles) {
  struct Case {
    int32_t n;
    const char* file;
  };
  const Case cases[] = {
      {1, "1.wav"},   {4, "4.wav"},   {5, "5.wav"},     {6, "6.wav"},     {9, "9.wav"},
      {10, "10.wav"}, {11, "11.wav"}, {16, "16.wav"},   {19, "19.wav"},   {20, "20.wav"},
      {50, "50.wav"}, {60, "60.wav"}, {90, "90.wav"},   {100, "100.wav"}, {400, "400.wav"},
      {-100, "100and.wav"},           {0, "1.wav"},     {21, "1.wav"},    {500, "1.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(SoundName(playSounds[NumberSoundIndex(c.n)]), c.file);
  }
}

// volume and mute are compared as pointers, so each queued copy must point at the table entry's
// cells. A later build replaces the queue rather than adding to it.
TEST_F(NumberCalloutsTest, QueueCopiesShareTheEntriesCells) {
  BuildNumberCallout(47);
  ASSERT_EQ(FWCqueue.size(), 2u);
  EXPECT_EQ(FWCqueue.front().volume, playSounds[81].volume);
  EXPECT_EQ(FWCqueue.back().mute, playSounds[9].mute);
  BuildNumberCallout(300);
  EXPECT_EQ(spoken(), std::vector<std::string>{"300.wav"});  // nothing of 47 is left
}

// A build over an empty table must not leave the previous callout for 25 behind.
TEST_F(NumberCalloutsTest, ACalloutThatCannotBeBuiltLeavesTheQueueEmpty) {
  BuildNumberCallout(25);
  playSounds.clear();
  BuildNumberCallout(7);
  EXPECT_TRUE(FWCqueue.empty());
}

// Both ends of the range count as number codes.
TEST(NumberCodes, FromMinus1000ToMinus1400) {
  for (int32_t code : {-1000, -1001, -1250, -1400}) EXPECT_TRUE(IsNumberCode(code)) << code;
  for (int32_t code : {-999, -1401, -1, 0, 1000}) EXPECT_FALSE(IsNumberCode(code)) << code;
}

}  // namespace
