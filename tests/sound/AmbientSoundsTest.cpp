/*
 * Tests the MSG_SOUND_AMBIENT commands through CommandsTest: each entry gets one slot in
 * ambientSounds with a player of its own, and the lparam picks a loop, a single play or a play
 * only when idle. decode starts the sounds, step and runToEnd move the manual clock and the posted
 * messages, and take compares the started sounds and the reports, in order. The GPWS tests advance
 * one sound at a time through WM_AMBIENT_STEP messages naming a slot's player. The cabin chime
 * repeats as often as asked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "CommandsFixture.h"

namespace {

// Builds the timeline text for a slot player, which the fixture names "ambient" followed by the
// entry number.
std::string onSlot(int32_t sound, const std::string& file, const char* output, const char* how = "once") {
  return Plays("ambient " + std::to_string(sound), file, how, output);
}

class AmbientTest : public CommandsTest {
 protected:
  // The generated files hold a constant 0.25, so any sample above 0.01 means the output carried a
  // sound.
  static bool heard(const std::vector<float>& samples) {
    return std::any_of(samples.begin(), samples.end(), [](float s) { return std::fabs(s) > 0.01f; });
  }
};

TEST_F(AmbientTest, EachEntryGetsOneSlotWithAPlayerOfItsOwnOnItsOutput) {
  const int32_t entries[] = {kRelay, kAvionics, 70, 72, kSeatbelt, 45, 102, 112, 113, 114};
  for (int round = 0; round < 2; ++round) {
    // The second round sends the same entries again, so the slot count proves that each entry
    // reuses its slot.
    for (int32_t entry : entries) decode(MSG_SOUND_AMBIENT, entry, 1);
    runToEnd();
  }
  ASSERT_EQ(ambientSounds.size(), std::size(entries));
  for (size_t i = 0; i < ambientSounds.size(); ++i) {
    const tambientsound& slot = ambientSounds[i];
    EXPECT_EQ(slot.Sound, entries[i]);
    // The slot players take the ids that follow the TCAS player's id, in slot order: the third
    // slot's id is the TCAS id plus 3.
    EXPECT_EQ(slot.player->playerID, form->TCASplayer->playerID + 1 + i);
    EXPECT_EQ(slot.player->Mixer, outputs.MixerOf(playSounds[slot.Sound].SoundGroup));
  }
}

TEST_F(AmbientTest, AStopReachesTheFirstSlotOnly) {
  decode(MSG_SOUND_AMBIENT, kRelay, 0);
  decode(MSG_SOUND_AMBIENT, kAvionics, 0);
  // The stop reaches slot 0, which holds the relay, so the avionics loop in slot 1 keeps playing.
  decode(MSG_SOUND_AMBIENT, SND_STOP, 1);
  step();
  EXPECT_FALSE(slotPlayer(kRelay).IsPlaying());
  EXPECT_TRUE(slotPlayer(kAvionics).IsPlaying());
  decode(MSG_SOUND_AMBIENT, SND_STOP, 1);  // again the first slot, though it is idle
  step();
  EXPECT_TRUE(slotPlayer(kAvionics).IsPlaying());
  EXPECT_EQ(take(), (TTimeline{onSlot(kRelay, "Relay.wav", "ambient cockpit", "looped"),
                               onSlot(kAvionics, "Avionics.wav", "ambient cockpit", "looped")}));
}

TEST_F(AmbientTest, LParam2EndsABusyLoopAndStartsNothingAndPlaysAnIdleEntryOnce) {
  decode(MSG_SOUND_AMBIENT, kRelay, 0);
  // An lparam of 2 on a busy loop stops it without starting anything; on an idle entry it plays
  // the sound once.
  decode(MSG_SOUND_AMBIENT, kRelay, 2);
  step();
  EXPECT_FALSE(slotPlayer(kRelay).IsPlaying());
  decode(MSG_SOUND_AMBIENT, kRelay, 2);
  decode(MSG_SOUND_AMBIENT, kRelay, 2);  // a sound played once plays to its end
  runToEnd();
  EXPECT_EQ(take(), (TTimeline{onSlot(kRelay, "Relay.wav", "ambient cockpit", "looped"),
                               onSlot(kRelay, "Relay.wav", "ambient cockpit")}));
}

TEST_F(AmbientTest, EntriesThatLoopOrSkipTheBusyTestIgnoreLParam2) {
  struct Case {
    int32_t entry;
    int32_t lparam;
    std::string expected;
  };
  const Case cases[] = {
      {kGear, 1, onSlot(kGear, "Gear.wav", "ambient exterior", "looped")},
      {102, 2, onSlot(102, "Gear Door.wav", "ambient exterior", "looped")},
      {kSeatbelt, 0, onSlot(kSeatbelt, "seatbelt.wav", "ambient cabin", "looped")},
      {45, 0, onSlot(45, "nosmoking.wav", "ambient cabin", "looped")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    decode(MSG_SOUND_AMBIENT, c.entry, c.lparam);
    decode(MSG_SOUND_AMBIENT, c.entry, 2);
    decode(MSG_SOUND_AMBIENT, c.entry, 1);
    // Four steps give a loop time to be stopped or restarted; the single timeline line shows that
    // neither happened.
    for (int i = 0; i < 4; ++i) step();
    EXPECT_TRUE(slotPlayer(c.entry).IsPlaying());
    EXPECT_FALSE(slotPlayer(c.entry).doStop);
    EXPECT_EQ(take(), TTimeline{c.expected});
  }
  // Each case entry keeps its one slot across the repeated requests.
  EXPECT_EQ(ambientSounds.size(), std::size(cases));
}

TEST_F(AmbientTest, TheGPWStestPlaysFourSoundsOnTheMainSpeakersAndReportsTwice) {
  for (bool pullUpEnabled : {true, false}) {
    SCOPED_TRACE(pullUpEnabled);
    // Both runs play the same pull-up, so the test sequence ignores the Play flag of the pull-up
    // entry.
    playSounds[kPullUp].Play = pullUpEnabled;
    decode(MSG_SOUND_AMBIENT, kGPWStest, 1);
    runToEnd();
    EXPECT_EQ(take(), (TTimeline{onSlot(kGPWStest, "glideslope.wav", kMain), onSlot(kGPWStest, "pull up.wav", kMain),
                                 GPWStestReport(), onSlot(kGPWStest, "terrain ahead.wav", kMain),
                                 onSlot(kGPWStest, "pull up.wav", kMain), GPWStestReport()}));
  }
  EXPECT_EQ(ambientSounds.size(), 1u);
}

TEST_F(AmbientTest, TheSecondGPWStestPlaysItsTwentySoundsAndReportsOnceAtTheLastStart) {
  decode(MSG_SOUND_AMBIENT, kSecondTest, 0);
  runToEnd();
  TTimeline expected;
  for (const char* file :
       {"sink rate.wav", "pull up.wav", "terrain.wav", "pull up.wav", "dont sink.wav", "dont sink.wav",
        "too low terrain.wav", "too low gear.wav", "too low flaps.wav", "too low terrain.wav", "glideslope.wav",
        "too low terrain.wav", "terrain ahead.wav", "terrain ahead.wav", "terrain ahead.wav", "pull up.wav",
        "obstacle ahead.wav", "obstacle ahead.wav", "obstacle ahead.wav", "pull up.wav"})
    expected.push_back(onSlot(kSecondTest, file, kMain));
  expected.push_back(GPWStestReport());
  EXPECT_EQ(take(), expected);
}

TEST_F(AmbientTest, TheCabinChimeRingsAsOftenAsAskedOnTheCabinOutput) {
  struct Case {
    int32_t count;
    size_t chimes;
  };
  // A count below 1 still rings once.
  for (const Case c : {Case{3, 3}, Case{1, 1}, Case{0, 1}, Case{-5, 1}}) {
    SCOPED_TRACE(c.count);
    decode(MSG_SOUND_AMBIENT, kCabinChime, c.count);
    runToEnd();
    EXPECT_EQ(take(), TTimeline(c.chimes, onSlot(kCabinChime, "cabin_chime.wav", "ambient cabin")));
  }
  EXPECT_TRUE(heard(clock.Rendered(outputs.ALAudioOutAmbientCabin)));
  EXPECT_FALSE(heard(clock.Rendered(outputs.ALAudioOutMAINSPKR)));
}

TEST_F(AmbientTest, ARunningTestIsNotRestartedAndAnEndedOneRunsAgainOnItsSlot) {
  decode(MSG_SOUND_AMBIENT, kGPWStest, 1);
  const TSoundPlayer* player = &slotPlayer(kGPWStest);
  endWithoutHandling(*player);
  // The step handles the ended first sound and starts the pull-up, so the request below arrives
  // while the test runs.
  step();  // the first pull-up plays
  decode(MSG_SOUND_AMBIENT, kGPWStest, 1);
  runToEnd();
  EXPECT_EQ(take().size(), 6u);  // the four sounds and two reports, once
  decode(MSG_SOUND_AMBIENT, kGPWStest, 0);
  runToEnd();
  EXPECT_EQ(take().size(), 6u);
  EXPECT_EQ(&slotPlayer(kGPWStest), player);
  EXPECT_EQ(ambientSounds.size(), 1u);
}

TEST_F(AmbientTest, ARequestBetweenTwoStepsStartsTheTestAgainAndTheQueuedStepPlaysNothing) {
  decode(MSG_SOUND_AMBIENT, kGPWStest, 1);
  // The first sound has ended but its step message is still waiting, so the new request restarts
  // the sequence before that step is handled.
  endWithoutHandling(slotPlayer(kGPWStest));
  decode(MSG_SOUND_AMBIENT, kGPWStest, 1);
  runToEnd();
  const TTimeline timeline = take();
  ASSERT_EQ(timeline.size(), 7u);
  EXPECT_EQ(timeline[0], timeline[1]);  // "glideslope.wav" twice, and no pull-up in between
}

TEST_F(AmbientTest, DisablingTheTestEntryKeepsItFromStarting) {
  playSounds[kGPWStest].Play = false;
  decode(MSG_SOUND_AMBIENT, kGPWStest, 1);
  EXPECT_TRUE(ambientSounds.empty());
  EXPECT_TRUE(take().empty());
}

TEST_F(AmbientTest, AStepForAPlayerWithoutASlotDoesNothing) {
  decode(MSG_SOUND_AMBIENT, kCabinChime, 1);
  runToEnd();
  take();
  // None of these ids belongs to a slot: 0, the FWC player's id, and the id one past the only
  // slot's player.
  for (uint32_t id : {0u, form->FWCplayer->playerID, slotPlayer(kCabinChime).playerID + 1})
    platform::PostMessage(form.get(), WM_AMBIENT_STEP, static_cast<int32_t>(id), 0);
  runToEnd();
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(errors.empty());
}

}  // namespace
