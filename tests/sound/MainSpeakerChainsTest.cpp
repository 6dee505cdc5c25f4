/*
 * Checks the chains of sounds on the main speakers: a number sent to the FWC channel plays as a
 * run of word files, an armed append holds one request made while busy and plays it after a pause,
 * and the traffic message is always followed by the pull-up. Each test decodes messages, runs the
 * manual clock until every player ends, and compares the recorded timeline, which take() returns
 * and empties. The last test closes the window and checks that posted messages and late finishes
 * reach no player.
 */
#include <gtest/gtest.h>

#include "CommandsFixture.h"

namespace {

std::string fwc(const std::string& file) { return Plays("FWC", file, "once", kMain); }
std::string tcas(const std::string& file) { return Plays("TCAS", file, "once", kMain); }

using ChainsTest = CommandsTest;

TEST_F(ChainsTest, TheWordsOfANumberFollowEachOtherAndTheIdleReportComesAfterTheLast) {
  struct Case {
    int32_t n;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {0, {"1.wav"}},
      {47, {"40.wav", "7.wav"}},
      {250, {"2.wav", "100and.wav", "50.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // For 47 the code is kFirstNumberCode - 47. The first word is played at once and answered with
    // one Busy(0). The later words follow, each with no report of its own, and only the last word
    // is followed by Idle(0).
    decode(MSG_SOUND_FWC, kFirstNumberCode - c.n, 0);  // a number never loops
    runToEnd();
    TTimeline expected{fwc(c.words[0]), Busy(0)};
    for (size_t k = 1; k < c.words.size(); ++k) expected.push_back(fwc(c.words[k]));
    expected.push_back(Idle(0));
    EXPECT_EQ(take(), expected);
    EXPECT_TRUE(FWCqueue.empty());
  }
}

TEST_F(ChainsTest, WithTheAppendArmedTheLastOfTwoHeldRequestsPlaysAfterThePauseAndDisarms) {
  decode(MSG_SOUND_FWC, SND_STOP, 1);
  decode(MSG_SOUND_FWC, kCRC, 1);
  decode(MSG_SOUND_FWC, kSingleChime, 1);
  // Each request sent while CRC plays gets a Busy(0), so three in all. Cricket replaces the held
  // SingleChime, so only Cricket plays after kAppendPaused.
  decode(MSG_SOUND_FWC, kCricket, 1);
  runToEnd();
  EXPECT_EQ(take(), (TTimeline{fwc("CRC.wav"), Busy(0), Busy(0), Busy(0), kAppendPaused, fwc("Cricket.wav"),
                               Idle(0)}));
  EXPECT_FALSE(FWCappend);
  // Disarmed: a request while busy is dropped again.
  decode(MSG_SOUND_FWC, kCRC, 1);
  decode(MSG_SOUND_FWC, kSingleChime, 1);
  runToEnd();
  EXPECT_EQ(take(), (TTimeline{fwc("CRC.wav"), Busy(0), Busy(0), Idle(0)}));
}

TEST_F(ChainsTest, AHeldNumberPlaysAsItsWordsAndItsLoopFlagIsNotUsed) {
  decode(MSG_SOUND_FWC, SND_STOP, 1);
  decode(MSG_SOUND_FWC, kCRC, 1);
  // 1150 spoken as "1", "100and", "50". The 0 in the loop-flag position is ignored for a number.
  decode(MSG_SOUND_FWC, -1150, 0);
  runToEnd();
  EXPECT_EQ(take(), (TTimeline{fwc("CRC.wav"), Busy(0), Busy(0), kAppendPaused, fwc("1.wav"), fwc("100and.wav"),
                               fwc("50.wav"), Idle(0)}));
}

TEST_F(ChainsTest, ARepeatedArmingKeepsTheHeldRequestAndADisarmingForgetsIt) {
  struct Case {
    int32_t secondStopLParam;
    TTimeline afterTheSound;
  };
  const Case cases[] = {
      {1, {kAppendPaused, fwc("SingleChime.wav"), Idle(0)}},
      {0, {Idle(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondStopLParam);
    decode(MSG_SOUND_FWC, SND_STOP, 1);
    decode(MSG_SOUND_FWC, kCRC, 1);
    decode(MSG_SOUND_FWC, kSingleChime, 1);
    decode(MSG_SOUND_FWC, SND_STOP, c.secondStopLParam);  // a sound played once plays on
    // Drops the reports of the setup, so that only what follows the sound is compared with the
    // case.
    take();
    runToEnd();
    EXPECT_EQ(take(), c.afterTheSound);
  }
}

TEST_F(ChainsTest, AnAppendArmedWithNothingHeldPlaysNothingAndReportsIdle) {
  // The held request of an earlier arming is not played again.
  decode(MSG_SOUND_FWC, SND_STOP, 1);
  decode(MSG_SOUND_FWC, kCRC, 1);
  decode(MSG_SOUND_FWC, kSingleChime, 1);
  runToEnd();
  take();
  decode(MSG_SOUND_FWC, SND_STOP, 1);
  decode(MSG_SOUND_FWC, kCRC, 1);
  runToEnd();
  EXPECT_EQ(take(), (TTimeline{fwc("CRC.wav"), Busy(0), Idle(0)}));
  EXPECT_FALSE(FWCappend);
}

TEST_F(ChainsTest, ARequestBetweenAWordsEndAndTheNextWordPlaysAndTheWordIsSkipped) {
  decode(MSG_SOUND_FWC, -1025, 1);  // "20", "5"
  // The word ends without its finish being handled. The next request therefore arrives before "5"
  // starts, and "5" is never played.
  endWithoutHandling(*form->FWCplayer);
  decode(MSG_SOUND_FWC, kSingleChime, 1);
  runToEnd();
  EXPECT_EQ(take(), (TTimeline{fwc("20.wav"), Busy(0), fwc("SingleChime.wav"), Busy(0), Idle(0)}));
  EXPECT_TRUE(FWCqueue.empty());
}

TEST_F(ChainsTest, ThePullUpFollowsTheTrafficMessageEvenWhenDisabledAndTheIdleReportFollowsIt) {
  for (bool pullUpEnabled : {true, false}) {
    SCOPED_TRACE(pullUpEnabled);
    // The entry's Play flag is cleared in the second round, yet the pull-up still follows in both.
    playSounds[kPullUp].Play = pullUpEnabled;
    decode(MSG_SOUND_TCAS, kTraffic, 1);
    runToEnd();
    EXPECT_EQ(take(), (TTimeline{tcas("traffic traffic.wav"), Busy(1), tcas("pull up.wav"), Idle(1)}));
    EXPECT_FALSE(TCASappendPullUp);
  }
}

TEST_F(ChainsTest, TheCreationMakesTheTwoMainSpeakerPlayersIdleInTurn) {
  ASSERT_NE(form->FWCplayer, nullptr);
  ASSERT_NE(form->TCASplayer, nullptr);
  EXPECT_EQ(form->TCASplayer->playerID, form->FWCplayer->playerID + 1);
  // The TCAS player is the last one created, so its ID equals the count of players.
  EXPECT_EQ(form->TCASplayer->playerID, playerCount);
  for (TSoundPlayer* player : {form->FWCplayer, form->TCASplayer}) {
    EXPECT_EQ(player->Mixer, &outputs.ALAudioMixerMAINSPKR);
    EXPECT_FALSE(player->IsPlaying());
  }
}

TEST_F(ChainsTest, AfterTheCloseQueryNeitherPostedMessagesNorLateFinishesReachAPlayer) {
  decode(MSG_SOUND_FWC, -1250, 1);
  decode(MSG_SOUND_TCAS, kTraffic, 1);
  decode(MSG_SOUND_AMBIENT, 57, 1);
  decode(MSG_SOUND_AMBIENT, 100, 3);
  const uint32_t fwcID = form->FWCplayer->playerID;
  const uint32_t tcasID = form->TCASplayer->playerID;
  const uint32_t chimeID = slotPlayer(100).playerID;
  endWithoutHandling(slotPlayer(57));
  for (const auto* player : {form->FWCplayer, form->TCASplayer, &slotPlayer(100)}) endWithoutHandling(*player);
  EXPECT_EQ(platform::WaitingMessages(), 4);  // one of 0x400 to 0x402 from each player
  take();

  bool canClose = false;
  form->FormCloseQuery(form.get(), canClose);
  EXPECT_TRUE(canClose);
  EXPECT_EQ(form->FWCplayer, nullptr);
  EXPECT_EQ(form->TCASplayer, nullptr);
  for (const tambientsound& slot : ambientSounds) EXPECT_EQ(slot.player, nullptr);

  // Delivers the four messages posted before the close. The finishes below reuse the old IDs.
  // Neither may produce a report or a message.
  QCoreApplication::sendPostedEvents();
  form->FWCsoundFinish(fwcID);
  form->TCASsoundFinish(tcasID);
  form->AmbientSoundFinish(chimeID);
  for (int32_t msg : {MSG_SOUND_FWC, MSG_SOUND_TCAS, MSG_SOUND_AMBIENT}) decode(msg, kCRC, 1);
  decode(MSG_SOUND_AMBIENT, SND_STOP, 0);
  EXPECT_EQ(platform::WaitingMessages(), 0);
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(ambientSounds.size(), 2u);
}

}  // namespace
