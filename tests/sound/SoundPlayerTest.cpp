/*
 * Drives TSoundPlayer against the fixture's manual clock and checks ids, mixer channels, when a
 * sound ends, deferred and forced stops, volume and mute, mixing, resampling and failed starts.
 * The player helper wraps each player's progress handler: it records the frames left at each
 * event, then forwards to the player's own handler. It also collects finish callbacks by id. Time
 * moves only through clock.Advance, and failed starts end only when the Qt event loop's posted
 * events are sent.
 */
#include "sound/SoundPlayer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <filesystem>

#include "SoundFixture.h"

namespace {

using rendered::AllNear;
using rendered::Slice;
using wavwriter::WriteConstantWav;

class SoundPlayerTest : public SoundFixture {
 protected:
  // A player on group whose finish callbacks land in finished and whose progress events,
  // seen before the player's own handler, land in remaining (end minus current).
  std::unique_ptr<TSoundPlayer> player(TSoundGroup group = sgMainSKR) {
    auto created = std::make_unique<TSoundPlayer>([this](uint32_t id) { finished.push_back(id); }, group);
    TSoundPlayer* raw = created.get();
    // The recorder replaces OnProgress, so it must forward each event to WavePlayerProgress. That
    // keeps the player's own end, volume and mute handling running.
    created->WavPlayer->OnProgress = [this, raw](platform::TALWavePlayer* sender, int64_t start, int64_t end,
                                                 int64_t current) {
      remaining.push_back(end - current);
      raw->WavePlayerProgress(sender, start, end, current);
    };
    return created;
  }

  // Advances a buffer at a time until a progress event arrives (at most a second).
  void untilNextEvent() {
    const size_t seen = remaining.size();
    // At most 100 buffers of 512, which is 51200 frames, a little over a second at 48 kHz.
    for (int i = 0; i < 100 && remaining.size() == seen; ++i) clock.Advance(512);
    ASSERT_GT(remaining.size(), seen);
  }

  std::vector<uint32_t> finished;
  std::vector<int64_t> remaining;
};

TEST_F(SoundPlayerTest, EachPlayerTakesTheNextId) {
  TSoundPlayer first(nullptr, sgMainSKR);
  TSoundPlayer second(nullptr, sgAmbientCabin);
  EXPECT_EQ(second.playerID, first.playerID + 1);
  // playerCount equals the newest id. sgDefault, which has no mixer, throws and takes no id.
  EXPECT_EQ(playerCount, second.playerID);
  EXPECT_FALSE(first.IsPlaying());
  EXPECT_THROW(TSoundPlayer(nullptr, sgDefault), std::invalid_argument);
  EXPECT_EQ(playerCount, second.playerID);
}

TEST_F(SoundPlayerTest, EachPlayerHasAChannelOfItsOwnOnItsGroupsMixer) {
  auto cockpit = player(sgAmbientCKPT);
  auto cockpit2 = player(sgAmbientCKPT);
  EXPECT_EQ(cockpit->Mixer, &outputs.ALAudioMixerAmbientCKPT);
  EXPECT_NE(cockpit->MixerChan, cockpit2->MixerChan);
  EXPECT_EQ(cockpit->MixerChan->InputPin.Source(), &cockpit->WavPlayer->OutputPin);
  // Three channels: the mixer's own idle one, plus one for each player.
  EXPECT_EQ(outputs.ALAudioMixerAmbientCKPT.Channels.Count(), 3);
}

struct TEndCase {
  int rate;
  int64_t remainingAtFirstEvent;
  bool endsThere;
};

class SoundEndTest : public SoundPlayerTest, public ::testing::WithParamInterface<TEndCase> {};

// The file is one block and the remainder long: the first event leaves that remainder.
TEST_P(SoundEndTest, EndsWhenFewerThanAHundredthOfTheRateRemain) {
  // A file of 1024 + r frames gives its first event after one block, leaving r. The sound ends
  // there when r is below rate / 100. At 44100 the limit is 441, so 440 ends and 441 plays one
  // more event. At 22050 the limit is 220.5, and at 11025 it is 110.25.
  const TEndCase c = GetParam();
  auto fwc = player();
  fwc->play(entry(WriteConstantWav(file("s.wav"), c.rate, 1024 + c.remainingAtFirstEvent, 0.5f)), false);
  untilNextEvent();
  EXPECT_EQ(remaining[0], c.remainingAtFirstEvent);
  EXPECT_EQ(finished.size(), c.endsThere ? 1u : 0u);
  EXPECT_EQ(fwc->IsPlaying(), !c.endsThere);
  clock.Advance(48000);
  EXPECT_EQ(finished, std::vector<uint32_t>{fwc->playerID});
  // Either way exactly one finish arrives, after one event or after two.
  EXPECT_EQ(remaining.size(), c.endsThere ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Rates, SoundEndTest,
                         ::testing::Values(TEndCase{44100, 440, true}, TEndCase{44100, 441, false},
                                           TEndCase{22050, 220, true}, TEndCase{22050, 221, false},
                                           TEndCase{11025, 110, true}, TEndCase{11025, 111, false}));

TEST_F(SoundPlayerTest, LoopEndsAtTheFirstEventAfterADeferredStop) {
  auto fwc = player();
  fwc->play(entry(WriteConstantWav(file("loop.wav"), 44100, 3000, 0.5f)), true);
  clock.Advance(48000);
  EXPECT_TRUE(fwc->IsPlaying());
  EXPECT_TRUE(finished.empty());
  // A deferred stop on a loop keeps it playing until the next event, which ends it with a finish.
  // No events follow.
  fwc->stop(false);
  EXPECT_TRUE(fwc->IsPlaying());
  const size_t before = remaining.size();
  untilNextEvent();
  EXPECT_EQ(remaining.size(), before + 1);
  EXPECT_EQ(finished, std::vector<uint32_t>{fwc->playerID});
  EXPECT_FALSE(fwc->IsPlaying());
  clock.Advance(4096);
  EXPECT_EQ(remaining.size(), before + 1);
}

// Ten whole blocks: the last event leaves nothing to hear.
TEST_F(SoundPlayerTest, SoundPlayedOncePlaysToItsEndDespiteADeferredStop) {
  auto fwc = player();
  fwc->play(entry(WriteConstantWav(file("once.wav"), 48000, 10240, 0.5f)), false);
  untilNextEvent();
  // 10240 frames are ten blocks of 1024. A deferred stop set after the first event does not cut a
  // sound played once. At 9216 frames it is still playing, and it finishes with the tenth event at
  // 10240, heard whole.
  fwc->stop(false);
  clock.Advance(8192);
  EXPECT_TRUE(finished.empty());
  clock.Advance(1024);
  EXPECT_EQ(finished, std::vector<uint32_t>{fwc->playerID});
  EXPECT_EQ(remaining.back(), 0);
  EXPECT_TRUE(AllNear(Slice(heard(sgMainSKR), 0, 10240), 0.5f));
}

TEST_F(SoundPlayerTest, DeferredStopOnAnIdlePlayerIsClearedByTheNextPlay) {
  auto fwc = player();
  fwc->stop(false);
  // stop(false) on an idle player only sets doStop, and play clears it. So the loop keeps running,
  // with about 46 events in 48000 frames of 1024-frame blocks.
  EXPECT_TRUE(fwc->doStop);
  fwc->play(entry(WriteConstantWav(file("loop.wav"), 48000, 2000, 0.5f)), true);
  EXPECT_FALSE(fwc->doStop);
  clock.Advance(48000);
  EXPECT_GT(remaining.size(), 40u);
  EXPECT_TRUE(fwc->IsPlaying());
  EXPECT_TRUE(finished.empty());
}

TEST_F(SoundPlayerTest, ForcedStopEndsAtOnceWithoutCallbackOrFurtherEvents) {
  auto fwc = player();
  fwc->play(entry(WriteConstantWav(file("loop.wav"), 48000, 2000, 0.5f)), true);
  clock.Advance(4096);
  fwc->stop(true);
  EXPECT_FALSE(fwc->IsPlaying());
  // A forced stop also removes the progress handler. Neither the recorder nor a finish runs again,
  // and the output stays silent.
  EXPECT_FALSE(fwc->WavPlayer->OnProgress);
  clock.Advance(48000);
  EXPECT_TRUE(finished.empty());
  EXPECT_TRUE(AllNear(Slice(heard(sgMainSKR), 4096, 4096 + 48000), 0.0f));
}

// A 48 kHz file: a block is two buffers, its event follows the second.
TEST_F(SoundPlayerTest, VolumeAppliesAtTheStartAndReachesAPlayingSoundAtTheNextEvent) {
  auto fwc = player();
  TplaySound sound = entry(WriteConstantWav(file("v.wav"), 48000, 48000, 0.5f), sgMainSKR, 50);
  fwc->play(sound, false);
  // Volume 50 sets the coefficient to 0.5 at play. The change to 80 after the first event at 1024
  // takes effect at the next event, at 2048. Heard: 0.5 * 0.5 = 0.25 up to 2048, then 0.5 * 0.8 =
  // 0.4.
  EXPECT_DOUBLE_EQ(fwc->MixerChan->Coefficient(), 0.5);
  clock.Advance(1024);
  ASSERT_EQ(remaining.size(), 1u);
  *sound.volume = 80;
  clock.Advance(1024);
  EXPECT_DOUBLE_EQ(fwc->MixerChan->Coefficient(), 0.8);
  clock.Advance(512);
  for (int channel : {0, 1}) {
    const std::vector<float> heard = SoundFixture::heard(sgMainSKR, channel);
    EXPECT_TRUE(AllNear(Slice(heard, 0, 2048), 0.25f)) << channel;
    EXPECT_TRUE(AllNear(Slice(heard, 2048, 2560), 0.4f)) << channel;
  }
}

TEST_F(SoundPlayerTest, MutedEntryIsSilentFromItsFirstEventUntilUnmuted) {
  auto fwc = player();
  TplaySound sound = entry(WriteConstantWav(file("m.wav"), 48000, 48000, 0.5f));
  *sound.mute = true;
  fwc->play(sound, false);
  // Mute is read at events. The first 1024 frames still sound, and silence runs from the first
  // event to the event at 3072 that follows the unmute at 2048.
  clock.Advance(2048);
  *sound.mute = false;
  clock.Advance(2048);
  const std::vector<float> heard = SoundFixture::heard(sgMainSKR);
  EXPECT_TRUE(AllNear(Slice(heard, 0, 1024), 0.5f));
  EXPECT_TRUE(AllNear(Slice(heard, 1024, 3072), 0.0f));
  EXPECT_TRUE(AllNear(Slice(heard, 3072, 4096), 0.5f));
}

TEST_F(SoundPlayerTest, TwoPlayersOnOneOutputAreHeardMixed) {
  auto fwc = player();
  auto tcas = player();
  fwc->play(entry(WriteConstantWav(file("a.wav"), 48000, 4800, 0.25f)), false);
  tcas->play(entry(WriteConstantWav(file("b.wav"), 48000, 4800, 0.5f)), false);
  clock.Advance(4096);
  // Mixer channels add: 0.25 + 0.5 = 0.75 on both channels.
  EXPECT_TRUE(AllNear(Slice(heard(sgMainSKR, 0), 0, 4096), 0.75f));
  EXPECT_TRUE(AllNear(Slice(heard(sgMainSKR, 1), 0, 4096), 0.75f));
}

TEST_F(SoundPlayerTest, A22050HzFileOnA48000HzOutputLastsAsLongAsItShould) {
  auto cabin = player(sgAmbientCabin);
  cabin->play(entry(WriteConstantWav(file("one second.wav"), 22050, 22050, 0.5f), sgAmbientCabin), false);
  // 47616 is 93 buffers of 512. The one-second file, resampled to 48 kHz, finishes within the next
  // buffer, at 48128, and about 48000 frames are heard above 0.25.
  clock.Advance(47616);
  EXPECT_TRUE(finished.empty());
  clock.Advance(512);
  EXPECT_EQ(finished.size(), 1u);
  clock.Advance(4096);
  EXPECT_NEAR(rendered::CountAbove(heard(sgAmbientCabin), 0.25f), 48000, 4);
}

// A sound that cannot start ends like a sound without samples, looped or not: reported, busy
// until the event loop next turns, then idle with its finish, and the next sound plays.
TEST_F(SoundPlayerTest, ASoundThatCannotStartIsReportedAndEndsWhenTheEventLoopTurns) {
  const std::string fifo = file("fifo.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Four ways to fail: a missing file, a file with no valid sound data, a directory and a named
  // pipe.
  const std::string paths[] = {file("missing.wav"), dir.touch("corrupt.wav", "not a sound"), dir.path() + "/", fifo};
  const std::string good = WriteConstantWav(file("good.wav"), 48000, 4800, 0.5f);
  size_t reported = 0;
  for (const std::string& path : paths) {
    for (bool loop : {false, true}) {
      SCOPED_TRACE(path + (loop ? " looped" : " once"));
      auto fwc = player();
      fwc->play(entry(path), loop);
      if (!loop) ++reported;  // the second failure alike is not reported again
      // Each pass uses a new player, yet the looped repeat of a path is still not reported. So the
      // once-only rule outlives the player.
      ASSERT_EQ(reports.size(), reported);
      EXPECT_NE(reports.back().find(path), std::string::npos) << reports.back();
      // The failed sound stays busy, and advancing the clock does not finish it. Only sending
      // posted events ends it with a finish. After that a good file plays normally and reports
      // nothing new.
      EXPECT_TRUE(fwc->IsPlaying());
      clock.Advance(4096);
      EXPECT_TRUE(finished.empty());
      QCoreApplication::sendPostedEvents();
      EXPECT_FALSE(fwc->IsPlaying());
      EXPECT_EQ(finished, std::vector<uint32_t>{fwc->playerID});
      finished.clear();
      fwc->play(entry(good), false);
      clock.Advance(9600);
      EXPECT_EQ(finished, std::vector<uint32_t>{fwc->playerID});
      finished.clear();
      EXPECT_EQ(reports.size(), reported);
    }
  }
}

// A request that keeps failing reports its file once; once the file has played, a new failure
// is reported again.
TEST_F(SoundPlayerTest, AFileThatKeepsFailingIsReportedOnceUntilItHasPlayed) {
  auto fwc = player();
  const std::string path = file("sometimes.wav");
  const auto playToEnd = [&] {
    fwc->play(entry(path), false);
    QCoreApplication::sendPostedEvents();
    // 9600 frames are twice the 4800-frame file, enough to play it to its end.
    clock.Advance(9600);
    EXPECT_FALSE(fwc->IsPlaying());
  };
  playToEnd();
  playToEnd();
  EXPECT_EQ(reports.size(), 1u);
  WriteConstantWav(path, 48000, 4800, 0.5f);
  playToEnd();
  std::filesystem::remove(path);
  playToEnd();
  // The repeated missing file is reported once. The successful play lets the later failure be
  // reported again, and every one of the four plays finishes.
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_EQ(finished.size(), 4u);
}

// A forced stop, or freeing the player, before the loop turns: no finish, as for any sound.
TEST_F(SoundPlayerTest, AFailedStartStoppedOrFreedBeforeItsEndCallsNoFinish) {
  auto stopped = player();
  auto freed = player();
  stopped->play(entry(file("missing.wav")), false);
  freed->play(entry(file("missing.wav")), false);
  stopped->stop(true);
  // Destroying the player before its posted end is sent must leave no finish to deliver.
  freed.reset();
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(stopped->IsPlaying());
  EXPECT_TRUE(finished.empty());
}

TEST_F(SoundPlayerTest, PlayWhileBusyChangesNothing) {
  auto fwc = player();
  TplaySound first = entry(WriteConstantWav(file("a.wav"), 48000, 48000, 0.5f));
  TplaySound second = entry(WriteConstantWav(file("b.wav"), 22050, 22050, 0.25f), sgMainSKR, 30);
  fwc->play(first, false);
  // A play while busy is ignored. The file, loop flag and coefficient stay those of the first
  // sound, and later volume changes to the ignored entry reach nothing.
  fwc->play(second, true);
  *second.volume = 10;
  clock.Advance(2048);
  EXPECT_EQ(fwc->WavPlayer->FileName(), first.fname);
  EXPECT_FALSE(fwc->WavPlayer->Loop());
  EXPECT_DOUBLE_EQ(fwc->MixerChan->Coefficient(), 1.0);
}

}  // namespace
