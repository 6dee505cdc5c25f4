#include "platform/audio/WavePlayer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "AudioFixture.h"
#include "support/RenderedAudio.h"
#include "support/WavWriter.h"

namespace {

using wavwriter::WriteConstantWav;

class WavePlayerTest : public AudioFixture {};

// Starts player on path, which must fail: the error's text, which names the file, and a player
// left stopped.
void ExpectStartFails(platform::TALWavePlayer& player, const std::string& path, const std::string& reason = "") {
  player.SetFileName(path);
  try {
    player.Start();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
  }
  EXPECT_FALSE(player.Enabled());
  EXPECT_EQ(player.WaveFormat().nSamplesPerSec, 0u);
}

// Only a regular file is opened: a FIFO would hold the thread until a writer came, and a device
// would be acted on.
TEST_F(WavePlayerTest, StartFailsWithAnErrorNamingTheFileAndStaysStopped) {
  const std::string fifo = file("fifo.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = file("device.wav");
  std::filesystem::create_symlink("/dev/null", device);
  const std::string linkToFifo = file("link to fifo.wav");
  std::filesystem::create_symlink(fifo, linkToFifo);
  const std::string folder = file("folder.wav");
  std::filesystem::create_directory(folder);
  const std::string paths[] = {file("missing.wav"), dir.touch("corrupt.wav", "RIFF....WAVEjunk that is no sound"),
                               dir.path() + "/", folder, fifo, device, linkToFifo};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    platform::TALWavePlayer player;
    ExpectStartFails(player, path);
  }
}

// A header that promises more than a sound may hold is refused before a sample is allocated:
// these files hold a few frames and declare the rest, so decoding them would fail otherwise.
TEST_F(WavePlayerTest, SoundsBeyondTwentyMinutesOr512MBAreRefusedFromTheirHeader) {
  struct Case {
    const char* name;
    int rate;
    int channels;
    int64_t declared;
    const char* reason;
  };
  const Case cases[] = {
      {"one frame over twenty minutes", 1000, 1, 20 * 60 * 1000 + 1, "20 minutes"},
      {"a minute at the highest rate with eight channels", 384000, 8, 60 * 384000, "512 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TALWavePlayer player;
    ExpectStartFails(player, wavwriter::WriteFlacDeclaring(file(std::string(c.name) + ".wav"), c.rate, c.channels,
                                                           c.declared),
                     c.reason);
  }
  // Twenty minutes exactly still play.
  platform::TALWavePlayer player;
  player.SetFileName(WriteConstantWav(file("twenty minutes.wav"), 1000, 20 * 60 * 1000, 0.5f));
  player.Start();
  EXPECT_EQ(player.WaveFormat().nSamplesPerSec, 1000u);
}

// A clock at 192 kHz: twelve minutes at 1 kHz grow past 512 MB of samples on the way there.
class HighRateWavePlayerTest : public AudioFixture {
 protected:
  HighRateWavePlayerTest() : AudioFixture(192000) {}
};

TEST_F(HighRateWavePlayerTest, ASoundTheOutputCannotConvertFailsItsStartAndTheNextPlays) {
  TChain chain(1);
  record(chain.player);
  ExpectStartFails(chain.player, WriteConstantWav(file("long.wav"), 1000, 12 * 60 * 1000, 0.5f), "512 MB");
  EXPECT_TRUE(reports.empty());  // the caller has the error; the output does not report it again
  startConstant(chain.player, 48000, 1000);
  clock.Advance(8192);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].current, 1000);
  EXPECT_TRUE(reports.empty());
}

TEST_F(WavePlayerTest, EnablingOpensTheFileAtOnceAndStoppingClosesIt) {
  platform::TALWavePlayer player;
  const std::string link = file("link.wav");
  std::filesystem::create_symlink(WriteConstantWav(file("a.wav"), 22050, 100, 0.5f, 2), link);
  player.SetFileName(link);
  player.SetEnabled(true);
  EXPECT_EQ(player.WaveFormat().nSamplesPerSec, 22050u);
  EXPECT_EQ(player.WaveFormat().nChannels, 2);
  player.Stop();
  EXPECT_FALSE(player.Enabled());
  EXPECT_EQ(player.WaveFormat().nSamplesPerSec, 0u);

  player.SetFileName(file("gone.wav"));
  EXPECT_THROW(player.SetEnabled(true), std::runtime_error);
}

// A 22050 Hz file on the 48 kHz output: a block of 1024 frames is 2229 output frames.
TEST_F(WavePlayerTest, ProgressFollowsEachBlockOnceItHasBeenMixed) {
  TChain chain;
  record(chain.player);
  startConstant(chain.player, 22050, 2500);
  clock.Advance(2048);
  EXPECT_TRUE(events.empty());
  clock.Advance(512);
  ASSERT_EQ(events.size(), 1u);
  clock.Advance(48000);
  ASSERT_EQ(events.size(), 3u);
  const int64_t currents[] = {1024, 2048, 2500};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].start, 0);
    EXPECT_EQ(events[i].end, 2500);
    EXPECT_EQ(events[i].current, currents[i]);
  }
}

TEST_F(WavePlayerTest, LoopingCountsFromTheStartAgainOnEachPass) {
  TChain chain;
  record(chain.player);
  chain.player.SetFileName(WriteConstantWav(file("a.wav"), 48000, 1500, 0.5f));
  chain.player.SetLoop(true);
  chain.player.Start();
  clock.Advance(6000);
  ASSERT_GE(events.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(events[i].current, i % 2 == 0 ? 1024 : 1500) << i;
  // Ending the loop lets the file play to its end and no further.
  chain.player.SetLoop(false);
  clock.Advance(6000);
  EXPECT_EQ(events.back().current, 1500);
  const size_t count = events.size();
  clock.Advance(6000);
  EXPECT_EQ(events.size(), count);
}

// At 192 kHz a block is 256 output frames: two blocks end within one 512-frame buffer.
TEST_F(WavePlayerTest, StopDropsEventsAlreadyQueued) {
  TChain chain;
  int delivered = 0;
  chain.player.OnProgress = [&](platform::TALWavePlayer* sender, int64_t, int64_t, int64_t) {
    ++delivered;
    sender->Stop();
  };
  startConstant(chain.player, 192000, 8192);
  clock.Advance(512);
  EXPECT_EQ(delivered, 1);
  clock.Advance(4096);
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(rendered::Peak(rendered::Slice(clock.Rendered(chain.output), 2 * 512, 4 * 512)), 0.0f);
}

TEST_F(WavePlayerTest, StopThenStartPlaysFromTheBeginning) {
  TChain chain;
  record(chain.player);
  startConstant(chain.player, 48000, 10000);
  clock.Advance(4096);
  chain.player.Stop();
  chain.player.Start();
  events.clear();
  clock.Advance(1024);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].current, 1024);
}

TEST_F(WavePlayerTest, PausedHoldsItsPlaceSilently) {
  TChain chain;
  record(chain.player);
  startConstant(chain.player, 48000, 10000);
  clock.Advance(1024);
  chain.player.SetPaused(true);
  clock.Advance(4096);
  EXPECT_EQ(events.size(), 1u);
  const std::vector<float> left = rendered::Channel(clock.Rendered(chain.output), 2, 0);
  EXPECT_EQ(rendered::Peak(rendered::Slice(left, 1024, 5120)), 0.0f);
  chain.player.SetPaused(false);
  clock.Advance(1024);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].current, 2048);
}

TEST_F(WavePlayerTest, UnlinkedPlayerKeepsItsPlaceUntilLinked) {
  TChain chain;
  record(chain.player);
  chain.player.OutputPin.Disconnect();
  startConstant(chain.player, 48000, 10000);
  clock.Advance(4096);
  EXPECT_TRUE(events.empty());
  chain.channel->InputPin.Connect(chain.player.OutputPin);
  clock.Advance(1024);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].current, 1024);
}

TEST_F(WavePlayerTest, NewFileRestartsAtOnceOnlyWithRestartOnNewFile) {
  const std::string first = WriteConstantWav(file("first.wav"), 48000, 48000, 0.5f);
  const std::string second = WriteConstantWav(file("second.wav"), 22050, 22050, 0.25f);
  for (bool restart : {true, false}) {
    SCOPED_TRACE(restart);
    platform::TALWavePlayer player;
    player.SetRestartOnNewFile(restart);
    player.SetFileName(first);
    player.Start();
    player.SetFileName(second);
    EXPECT_EQ(player.WaveFormat().nSamplesPerSec, restart ? 22050u : 48000u);
    player.Stop();
    player.Start();
    EXPECT_EQ(player.WaveFormat().nSamplesPerSec, 22050u);
  }
}

TEST_F(WavePlayerTest, AnEmptyFileGivesOneEventAtItsEnd) {
  TChain chain;
  record(chain.player);
  startConstant(chain.player, 44100, 0);
  clock.Advance(4096);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].end, 0);
  EXPECT_EQ(events[0].current, 0);
}

}  // namespace
