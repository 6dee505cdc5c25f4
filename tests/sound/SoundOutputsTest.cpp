/*
 * Checks how the outputs set up by SoundFixture are wired, and how the options window's Test
 * button moves the shared test player between them. Every group from sgMainSKR to sgAmbientCabin
 * has a mixer that feeds an open output on the default device through one idle channel with
 * coefficient 1. sgDefault has neither a mixer nor an output. The test player starts disabled and
 * unconnected. The Test helper moves that player onto the chosen group's first mixer channel and
 * restarts it.
 */
#include "sound/SoundOutputs.h"

#include <gtest/gtest.h>

#include "SoundFixture.h"

namespace {

using rendered::AllNear;
using rendered::Slice;

class SoundOutputsTest : public SoundFixture {};

TEST_F(SoundOutputsTest, OutputsAreWiredAsDesigned) {
  for (int g = sgMainSKR; g <= sgAmbientCabin; ++g) {
    const auto group = static_cast<TSoundGroup>(g);
    SCOPED_TRACE(g);
    platform::TALAudioMixer* mixer = outputs.MixerOf(group);
    platform::TALAudioOut* output = outputs.OutputOf(group);
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(output->InputPin.Source(), &mixer->OutputPin);
    ASSERT_EQ(mixer->Channels.Count(), 1);
    EXPECT_EQ(mixer->Channels[0]->Coefficient(), 1.0);
    EXPECT_EQ(mixer->Channels[0]->InputPin.Source(), nullptr);
    // Only the main speaker mixer has a fixed channel.
    EXPECT_EQ(mixer->FixedChannels(), group == sgMainSKR ? 1 : 0);
    EXPECT_TRUE(output->Enabled());
    EXPECT_EQ(output->Device.DeviceName(), "Default");
    EXPECT_TRUE(clock.IsOpen(*output));
  }
  EXPECT_EQ(outputs.MixerOf(sgMainSKR), &outputs.ALAudioMixerMAINSPKR);
  EXPECT_EQ(outputs.OutputOf(sgAmbientCKPT), &outputs.ALAudioOutAmbientCKPT);
  EXPECT_EQ(outputs.MixerOf(sgAmbientExterior), &outputs.ALAudioMixerAmbientEXT);
  EXPECT_EQ(outputs.OutputOf(sgAmbientCabin), &outputs.ALAudioOutAmbientCabin);
  EXPECT_EQ(outputs.MixerOf(sgDefault), nullptr);
  EXPECT_EQ(outputs.OutputOf(sgDefault), nullptr);
  EXPECT_FALSE(outputs.ALWavePlayerTestSound.RestartOnNewFile());
  EXPECT_FALSE(outputs.ALWavePlayerTestSound.Enabled());
  EXPECT_EQ(outputs.ALWavePlayerTestSound.OutputPin.Sink(), nullptr);
}

TEST_F(SoundOutputsTest, EnablingTheTestPlayerOpensItsFileAtOnce) {
  // Nothing is written at that path, so enabling the player must open the file at once and throw
  // an error that names it.
  outputs.ALWavePlayerTestSound.SetFileName(file("Sounds/CRC.wav"));
  try {
    outputs.ALWavePlayerTestSound.SetEnabled(true);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Sounds/CRC.wav"), std::string::npos);
  }
}

class TestButtonTest : public SoundOutputsTest {
 protected:
  // The options window's Test on one output.
  void test(TSoundGroup group) {
    platform::TALWavePlayer& player = outputs.ALWavePlayerTestSound;
    player.Stop();
    // Dropping the player's old link first is what leaves the previously tested mixer channel
    // without a source.
    player.OutputPin.Disconnect();
    (*outputs.MixerOf(group)->Channels[0]).InputPin.Connect(player.OutputPin);
    outputs.OutputOf(group)->InputPin.Disconnect();
    outputs.OutputOf(group)->InputPin.Connect(outputs.MixerOf(group)->OutputPin);
    player.Start();
  }
};

TEST_F(TestButtonTest, TestSoundMovesToTheOutputTestedAndStartsAgain) {
  platform::TALWavePlayer& player = outputs.ALWavePlayerTestSound;
  std::vector<int64_t> currents;
  player.OnProgress = [&](platform::TALWavePlayer*, int64_t, int64_t, int64_t current) {
    currents.push_back(current);
  };
  player.SetFileName(wavwriter::WriteConstantWav(file("CRC.wav"), 48000, 48000, 0.5f));
  test(sgMainSKR);
  clock.Advance(4096);
  test(sgAmbientCKPT);
  currents.clear();
  clock.Advance(4096);
  // A first event at 1024 shows that the move restarted the file from its beginning rather than
  // resuming it. The old output goes silent, and both channels of the new one carry the sound.
  EXPECT_EQ(currents.front(), 1024);
  EXPECT_TRUE(AllNear(Slice(heard(sgMainSKR), 4096, 8192), 0.0f));
  EXPECT_TRUE(AllNear(Slice(heard(sgAmbientCKPT), 4096, 8192), 0.5f));
  EXPECT_TRUE(AllNear(Slice(heard(sgAmbientCKPT, 1), 4096, 8192), 0.5f));
  EXPECT_EQ(outputs.ALAudioMixerMAINSPKR.Channels[0]->InputPin.Source(), nullptr);
}

}  // namespace
