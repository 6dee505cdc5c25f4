#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <optional>

#include "AudioFixture.h"
#include "platform/audio/OutputRenderer.h"
#include "platform/audio/Voice.h"
#include "support/RenderedAudio.h"
#include "support/WavWriter.h"

namespace {

using rendered::AllNear;
using rendered::Channel;
using rendered::Slice;
using wavwriter::WriteConstantWav;
using wavwriter::WriteToneWav;

class MixerOutputTest : public AudioFixture {
 protected:
  std::vector<float> channelOf(const platform::TALAudioOut& output, int channel) {
    return Channel(clock.Rendered(output), clock.Channels(), channel);
  }
};

TEST_F(MixerOutputTest, CoefficientScalesTheChannelFromTheNextBuffer) {
  TChain chain;
  startConstant(chain.player, 48000, 48000);
  clock.Advance(512);
  const float coefficients[] = {0.5f, 0.0f, 1.5f};
  for (float coefficient : coefficients) {
    chain.channel->SetCoefficient(coefficient);
    clock.Advance(512);
  }
  const std::vector<float> left = channelOf(chain.output, 0);
  EXPECT_TRUE(AllNear(Slice(left, 0, 512), 0.5f));
  EXPECT_TRUE(AllNear(Slice(left, 512, 1024), 0.25f));
  EXPECT_TRUE(AllNear(Slice(left, 1024, 1536), 0.0f));
  EXPECT_TRUE(AllNear(Slice(left, 1536, 2048), 0.75f));
}

TEST_F(MixerOutputTest, ChannelsAreSummed) {
  TChain chain;
  platform::TALWavePlayer second;
  chain.mixer.Channels.Add()->InputPin.Connect(second.OutputPin);
  chain.player.SetFileName(WriteConstantWav(file("a.wav"), 48000, 48000, 0.25f));
  second.SetFileName(WriteConstantWav(file("b.wav"), 44100, 44100, 0.5f));
  chain.player.Start();
  second.Start();
  clock.Advance(2048);
  // Past the resampler's first frames of the 44.1 kHz file.
  EXPECT_TRUE(AllNear(Slice(channelOf(chain.output, 1), 64, 2048), 0.75f));
}

TEST_F(MixerOutputTest, FixedMonoMixerFeedsTheDownmixToEveryDeviceChannel) {
  const std::string stereo = wavwriter::WriteWav(file("lr.wav"), 48000, 4800, 2,
                                                 [](int64_t, int channel) { return channel == 0 ? 0.6f : 0.2f; });
  for (int fixed : {1, 0}) {
    SCOPED_TRACE(fixed);
    TChain chain(fixed);
    chain.player.SetFileName(stereo);
    chain.player.Start();
    clock.Advance(1024);
    EXPECT_TRUE(AllNear(channelOf(chain.output, 0), fixed == 1 ? 0.4f : 0.6f));
    EXPECT_TRUE(AllNear(channelOf(chain.output, 1), fixed == 1 ? 0.4f : 0.2f));
  }
}

// A 1 kHz tone of a quarter second keeps its pitch and its length at every rate.
TEST_F(MixerOutputTest, ConversionKeepsPitchAndLength) {
  for (int rate : {11025, 22050, 44100, 48000, 96000}) {
    SCOPED_TRACE(rate);
    TChain chain;
    chain.player.SetFileName(WriteToneWav(file("tone.wav"), rate, rate / 4, 1000.0, 0.5));
    chain.player.Start();
    clock.Advance(24000 + 4096);
    const std::vector<float> left = channelOf(chain.output, 0);
    EXPECT_NEAR(rendered::RisingZeroCrossings(Slice(left, 0, 24000)), 250, 1);
    EXPECT_NEAR(rendered::Peak(Slice(left, 0, 24000)), 0.5f, 0.02f);
    EXPECT_LT(rendered::Peak(Slice(left, 24000 + 16, 24000 + 4096)), 0.01f);
  }
}

// 441 Hz at 44.1 kHz: exactly ten cycles a file, so a seamless loop is a pure tone. The pass
// rounds to whole output frames, so a seam may skip part of a frame, never more; edges faded
// to silence would drop by the tone's whole amplitude.
TEST_F(MixerOutputTest, LoopJoinsTheFilesEndToItsStartWithoutASeam) {
  TChain chain;
  chain.player.SetFileName(WriteToneWav(file("tone.wav"), 44100, 1000, 441.0, 0.5));
  chain.player.SetLoop(true);
  chain.player.Start();
  clock.Advance(48000);
  const std::vector<float> left = channelOf(chain.output, 0);
  const double step = 2 * M_PI * 441.0 / 48000 * 0.5;  // the tone's largest change per frame
  float largest = 0;
  for (size_t i = 2000; i < left.size(); ++i) largest = std::max(largest, std::fabs(left[i] - left[i - 1]));
  EXPECT_LT(largest, step * 1.5);
}

TEST_F(MixerOutputTest, PinsConnectOnlyMatchingComponents) {
  platform::TALAudioOut output("o");
  platform::TALAudioMixer mixer;
  platform::TALWavePlayer player;
  platform::TALAudioMixerChannelItem* channel = mixer.Channels.Add();
  EXPECT_FALSE(output.InputPin.Connect(player.OutputPin));
  EXPECT_FALSE(channel->InputPin.Connect(mixer.OutputPin));
  EXPECT_EQ(output.InputPin.Source(), nullptr);
  EXPECT_TRUE(channel->InputPin.Connect(player.OutputPin));
  EXPECT_EQ(player.OutputPin.Sink(), &channel->InputPin);
  player.OutputPin.Disconnect();
  EXPECT_EQ(channel->InputPin.Source(), nullptr);
}

TEST_F(MixerOutputTest, LinkingASourceElsewhereMovesItsSound) {
  TChain first;
  TChain second;
  startConstant(first.player, 48000, 48000);
  clock.Advance(512);
  second.channel->InputPin.Connect(first.player.OutputPin);
  EXPECT_EQ(first.channel->InputPin.Source(), nullptr);
  clock.Advance(512);
  EXPECT_TRUE(AllNear(Slice(channelOf(first.output, 0), 512, 1024), 0.0f));
  EXPECT_TRUE(AllNear(Slice(channelOf(second.output, 0), 512, 1024), 0.5f));
  // An output's input taken away leaves it silent.
  second.output.InputPin.Disconnect();
  clock.Advance(512);
  EXPECT_TRUE(AllNear(Slice(channelOf(second.output, 0), 1024, 1536), 0.0f));
}

struct TRelinkCase {
  int64_t playedBefore;  // frames the first output played before the relink
  int64_t resumesAt;     // the file frame where the second output takes over
};

// Outputs of the same format must not share a voice: the first output's audio thread may still
// render its previous plan for up to a buffer while the second output's thread renders the new
// one. The new voice takes over where the last reported block ended, so the unreported part of
// a block is heard again, nothing is skipped, and each block still reports its progress once.
TEST_F(MixerOutputTest, RelinkedPlayerGetsAVoiceOfItsOwnThatTakesOverAtTheLastReportedBlock) {
  constexpr int64_t kStep = 512;
  constexpr int64_t kFrames = 8 * kStep;
  const auto level = [](int64_t frame) { return 0.05f * static_cast<float>(frame / kStep + 1); };
  // Each step of the file at a level of its own shows which frames an output played.
  const std::string steps = wavwriter::WriteWav(file("steps.wav"), 48000, kFrames, 1,
                                                [&](int64_t frame, int) { return level(frame); });
  for (const TRelinkCase& relink : {TRelinkCase{512, 0}, TRelinkCase{1024, 1024}, TRelinkCase{1536, 1024}}) {
    SCOPED_TRACE(relink.playedBefore);
    TChain first(1);
    TChain second(1);
    events.clear();
    record(first.player);
    first.player.SetFileName(steps);
    first.player.Start();
    clock.Advance(relink.playedBefore);
    const auto oldVoice = platform::audio::VoiceOf(first.player, first.output, clock.Rate(), 1);
    second.channel->InputPin.Connect(first.player.OutputPin);
    const auto newVoice = platform::audio::VoiceOf(first.player, second.output, clock.Rate(), 1);
    ASSERT_NE(newVoice.get(), oldVoice.get());

    // A render of the first output's previous plan.
    std::vector<float> mix(kStep, 0.0f);
    platform::audio::TProgressRing ring(4);
    EXPECT_FALSE(oldVoice->MixInto(mix.data(), kStep, 1.0f, ring));
    EXPECT_EQ(rendered::Peak(mix), 0.0f);

    clock.Advance(kFrames);
    EXPECT_EQ(rendered::Peak(Slice(channelOf(first.output, 0), relink.playedBefore, 2 * kFrames)), 0.0f);
    const std::vector<float> heard = channelOf(second.output, 0);
    const int64_t handedOver = relink.playedBefore - relink.resumesAt;
    for (int64_t at = relink.resumesAt; at < kFrames; at += kStep)
      EXPECT_TRUE(AllNear(Slice(heard, at + handedOver, at + handedOver + kStep), level(at))) << at;
    EXPECT_EQ(rendered::Peak(Slice(heard, kFrames + handedOver, 2 * kFrames)), 0.0f);
    std::vector<int64_t> reported;
    for (const TProgress& event : events) reported.push_back(event.current);
    EXPECT_EQ(reported, (std::vector<int64_t>{1024, 2048, 3072, 4096}));
  }
}

// A playback, as its voices see it, of a mono file of frames frames at 48 kHz, all at 0.5.
std::shared_ptr<platform::audio::TPlayback> ConstantPlayback(int64_t frames) {
  auto decoded = std::make_shared<platform::audio::TSampleBuffer>();
  decoded->format = {48000, 1};
  decoded->frames = frames;
  decoded->samples.assign(static_cast<size_t>(frames), 0.5f);
  return std::make_shared<platform::audio::TPlayback>(1, decoded->frames, decoded->format.rate, decoded, false, false);
}

// A voice whose block ends while the main thread has not emptied the ring keeps that block's
// event waiting. A voice that takes over then (a relink) must start at that block again, so
// that its event, the end of a sound played once, still reaches the player.
TEST(VoiceHandOverTest, AVoiceTakingOverWhileAnEventWaitsRaisesThatEventAgain) {
  using namespace platform::audio;
  const auto playback = ConstantPlayback(2 * kBlockFrames);
  const auto& decoded = playback->kept;
  std::vector<float> mix(static_cast<size_t>(decoded->frames), 0.0f);

  TVoice first(playback, decoded, 1);
  playback->activeVoice.store(1);
  TProgressRing full(1);
  first.MixInto(mix.data(), static_cast<int>(decoded->frames), 1.0f, full);
  TProgressEvent event;
  ASSERT_TRUE(full.Pop(event));
  EXPECT_EQ(event.current, kBlockFrames);
  EXPECT_FALSE(full.Pop(event));  // the last block's event never got in

  TVoice second(playback, decoded, 2);
  playback->activeVoice.store(2);
  TProgressRing ring(4);
  second.MixInto(mix.data(), static_cast<int>(decoded->frames), 1.0f, ring);
  ASSERT_TRUE(ring.Pop(event));
  EXPECT_EQ(event.current, decoded->frames);
  EXPECT_EQ(event.end, decoded->frames);
}

// A voice taken over may still be mixing on its output's thread, where it can queue a block
// after its successor has queued later ones. The voice that takes over next must not start
// back at that block.
TEST(VoiceHandOverTest, ALateBlockOfAVoiceTakenOverDoesNotMoveTheNextTakeoverBack) {
  using namespace platform::audio;
  const auto playback = ConstantPlayback(8 * kBlockFrames);
  const auto& decoded = playback->kept;
  std::vector<float> mix(static_cast<size_t>(decoded->frames), 0.0f);
  TProgressRing ring(16);
  const auto play = [&](TVoice& voice, uint64_t id, int64_t frames) {
    playback->activeVoice.store(id);
    voice.MixInto(mix.data(), static_cast<int>(frames), 1.0f, ring);
  };

  TVoice first(playback, decoded, 1);
  play(first, 1, kBlockFrames);
  TVoice second(playback, decoded, 2);
  play(second, 2, 3 * kBlockFrames);
  // The first voice's render, begun before the takeover, ends its next block.
  play(first, 1, kBlockFrames);
  TVoice third(playback, decoded, 3);
  play(third, 3, kBlockFrames);

  std::vector<int64_t> reported;
  for (TProgressEvent event; ring.Pop(event);) reported.push_back(event.current);
  EXPECT_EQ(reported, (std::vector<int64_t>{1024, 2048, 3072, 4096, 2048, 5120}));
}

// Each output queues its events in a ring of its own, and the rings are drained one after the
// other: the voice that took over may have its events drained before those of the voice it
// took over from. The player still gets them in the order of the blocks.
TEST_F(MixerOutputTest, EventsQueuedOnTwoOutputsAcrossARelinkReachThePlayerInTheOrderOfTheBlocks) {
  TChain first(1);
  TChain second(1);
  record(first.player);
  startConstant(first.player, clock.Rate(), 4 * platform::audio::kBlockFrames);
  std::vector<float> mix(2048, 0.0f);
  platform::audio::TProgressRing before(8);
  platform::audio::VoiceOf(first.player, first.output, clock.Rate(), 1)->MixInto(mix.data(), 2048, 1.0f, before);
  second.channel->InputPin.Connect(first.player.OutputPin);
  platform::audio::TProgressRing after(8);
  platform::audio::VoiceOf(first.player, second.output, clock.Rate(), 1)->MixInto(mix.data(), 2048, 1.0f, after);

  for (platform::audio::TProgressRing* ring : {&after, &before})
    for (platform::audio::TProgressEvent event; ring->Pop(event);) platform::audio::DispatchProgress(event);
  std::vector<int64_t> reported;
  for (const TProgress& event : events) reported.push_back(event.current);
  EXPECT_EQ(reported, (std::vector<int64_t>{1024, 2048, 3072, 4096}));
}

// A voice that takes over after an empty file's one event finds the file played to its end.
TEST_F(MixerOutputTest, AnEmptyFileRaisesItsOneEventOnceAcrossARelink) {
  for (int64_t playedBefore : {0, 512}) {
    SCOPED_TRACE(playedBefore);
    TChain first;
    TChain second;
    events.clear();
    record(first.player);
    startConstant(first.player, 44100, 0);
    clock.Advance(playedBefore);
    second.channel->InputPin.Connect(first.player.OutputPin);
    clock.Advance(4096);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].current, 0);
  }
}

struct TDeviceNameCase {
  const char* name;
  const char* opened;
};

TEST_F(MixerOutputTest, DeviceNameChoosesTheDeviceWhenEnabled) {
  clock.SetDeviceNames({"Speakers", "Headset"});
  const TDeviceNameCase cases[] = {
      {"Default", ""}, {"dEFAULT", ""}, {"Headset", "Headset"}, {"headset", ""}, {"Gone", ""}, {"Head", ""},
  };
  platform::TALAudioOut output("o");
  for (const TDeviceNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    output.Device.SetDeviceName(c.name);
    output.SetEnabled(true);
    EXPECT_EQ(clock.OpenedDevice(output), c.opened);
    output.SetEnabled(false);
    EXPECT_FALSE(clock.IsOpen(output));
  }
  std::vector<std::string> list{"stale"};
  output.Device.GetDeviceList(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Speakers", "Headset"}));
}

TEST_F(MixerOutputTest, DeviceThatCannotOpenPlaysSilentlyAtTheSamePaceAndIsReportedOnce) {
  clock.SetDeviceNames({"Headset", "Other"});
  clock.FailDevice("Headset");
  clock.FailDevice("Other");
  TChain chain;
  record(chain.player);
  chain.output.SetEnabled(false);
  chain.output.Device.SetDeviceName("Headset");
  chain.output.SetEnabled(true);
  EXPECT_TRUE(clock.IsSilent(chain.output));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("test output"), std::string::npos);
  EXPECT_NE(reports[0].find("Headset"), std::string::npos);

  startConstant(chain.player, 48000, 2048);
  clock.Advance(2048);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(rendered::Peak(clock.Rendered(chain.output)), 0.0f);

  chain.output.SetEnabled(false);
  chain.output.SetEnabled(true);
  EXPECT_EQ(reports.size(), 1u);
  chain.output.SetEnabled(false);
  chain.output.Device.SetDeviceName("Other");
  chain.output.SetEnabled(true);
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(MixerOutputTest, LostDeviceGoesSilentKeepsProgressingAndIsReportedOnce) {
  TChain chain;
  record(chain.player);
  startConstant(chain.player, 48000, 4096);
  clock.Advance(1024);
  clock.LoseDevice(chain.output);
  EXPECT_TRUE(clock.IsSilent(chain.output));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("lost"), std::string::npos);
  clock.Advance(4096);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.back().current, 4096);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(MixerOutputTest, IdleOutputWakesAndPlaysTheFirstBlockOfANewSoundAtTheNextRender) {
  TChain chain;
  record(chain.player);
  EXPECT_FALSE(clock.IsActive(chain.output)) << "nothing to play yet";
  startConstant(chain.player, 48000, 1024, 0.25f);
  EXPECT_TRUE(clock.IsActive(chain.output));
  clock.Advance(1024);
  chain.player.Stop();  // as a sound player does at its sound's end
  clock.Advance(512);
  EXPECT_FALSE(clock.IsActive(chain.output));
  clock.Advance(4096);

  events.clear();
  startConstant(chain.player, 48000, 48000, 0.5f);
  EXPECT_TRUE(clock.IsActive(chain.output));
  clock.Advance(1024);
  const std::vector<float> left = channelOf(chain.output, 0);
  const size_t woken = 1024 + 512 + 4096;
  EXPECT_TRUE(AllNear(Slice(left, woken - 512, woken), 0.0f));
  EXPECT_TRUE(AllNear(Slice(left, woken, woken + 1024), 0.5f));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].current, 1024);
}

// A sound that ended without its player being stopped (the options window's test sound) lets
// the output go idle all the same; a loop keeps it awake.
TEST_F(MixerOutputTest, OutputGoesIdleOnceItsSoundsHaveEndedButNotWhileALoopPlays) {
  TChain chain;
  startConstant(chain.player, 48000, 1500);
  clock.Advance(2048);
  EXPECT_FALSE(clock.IsActive(chain.output));
  chain.player.Stop();
  chain.player.SetLoop(true);
  chain.player.Start();
  clock.Advance(48000);
  EXPECT_TRUE(clock.IsActive(chain.output));
  EXPECT_TRUE(AllNear(Slice(channelOf(chain.output, 0), 2048, 2048 + 48000), 0.5f));
}

TEST_F(MixerOutputTest, IdleOutputWhoseDeviceIsLostStillPlaysNewSoundsToTheirEnd) {
  TChain chain;
  record(chain.player);
  startConstant(chain.player, 48000, 1024);
  clock.Advance(2048);
  ASSERT_FALSE(clock.IsActive(chain.output));
  clock.LoseDevice(chain.output);
  EXPECT_TRUE(clock.IsSilent(chain.output));
  chain.player.Stop();
  events.clear();
  startConstant(chain.player, 48000, 4096);
  clock.Advance(4096);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.back().current, 4096);
}

TEST_F(MixerOutputTest, DeferredOpeningOpensEachEnabledOutputOnceOnItsLatestDevice) {
  clock.SetDeviceNames({"Speakers", "Headset"});
  std::optional<platform::audio::TDeferredOpening> deferred(std::in_place);
  TChain named;
  TChain switchedOff;
  EXPECT_TRUE(named.output.Enabled());
  named.output.SetEnabled(false);
  named.output.Device.SetDeviceName("Headset");
  named.output.SetEnabled(true);
  switchedOff.output.SetEnabled(false);
  EXPECT_EQ(clock.Openings(named.output), 0);
  deferred.reset();
  EXPECT_EQ(clock.Openings(named.output), 1);
  EXPECT_EQ(clock.OpenedDevice(named.output), "Headset");
  EXPECT_EQ(clock.Openings(switchedOff.output), 0);
  switchedOff.output.SetEnabled(true);
  EXPECT_EQ(clock.Openings(switchedOff.output), 1);
}

// The device still holds what was rendered last: the output is idle only once that much silence
// followed its last sound, so that the sound is heard to its end.
TEST(OutputRendererTest, GoesIdleOnlyAfterTheDevicesQueueOfSilence) {
  const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(wakeFd, 0);
  {
    platform::audio::TOutputRenderer renderer(wakeFd);
    renderer.SetDevice(2, 1000);
    renderer.Publish(std::make_unique<platform::audio::TOutputPlan>(platform::audio::TDeviceFormat{48000, 2}, 2));
    std::vector<float> buffer(2 * 512);
    renderer.Render(buffer.data(), 512);
    EXPECT_FALSE(renderer.Idle());
    renderer.Render(buffer.data(), 512);
    EXPECT_TRUE(renderer.Idle());
    uint64_t wakes = 0;
    EXPECT_EQ(read(wakeFd, &wakes, sizeof(wakes)), static_cast<ssize_t>(sizeof(wakes)));
    renderer.Publish(std::make_unique<platform::audio::TOutputPlan>(platform::audio::TDeviceFormat{48000, 2}, 2));
    EXPECT_FALSE(renderer.Idle()) << "a new plan has not rendered yet";
  }
  close(wakeFd);
}

// A device moved to another one holds another queue from then on, and says so while it renders.
TEST(OutputRendererTest, GoesIdleAfterTheQueueOfTheDeviceItMovedTo) {
  const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(wakeFd, 0);
  {
    platform::audio::TOutputRenderer renderer(wakeFd);
    renderer.SetDevice(2, 500);
    renderer.Publish(std::make_unique<platform::audio::TOutputPlan>(platform::audio::TDeviceFormat{48000, 2}, 2));
    renderer.SetQueuedFrames(1500);
    std::vector<float> buffer(2 * 512);
    for (int i = 0; i < 2; ++i) renderer.Render(buffer.data(), 512);
    EXPECT_FALSE(renderer.Idle()) << "idle after the queue of the device it left";
    renderer.Render(buffer.data(), 512);
    EXPECT_TRUE(renderer.Idle());
  }
  close(wakeFd);
}

}  // namespace
