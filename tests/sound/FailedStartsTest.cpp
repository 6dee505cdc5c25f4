// A sound that cannot start, whatever the reason, ends at once on every player: the owner's
// finish path runs (the idle report, the next word, the next step), and the same request plays
// once the file is fine again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "CommandsFixture.h"
#include "platform/audio/WaveDecoding.h"

namespace {

// What takes the place of a table entry's file, which is gone, to put it beyond playing.
struct TSpoiler {
  const char* name;
  std::function<void(const std::string& path)> spoil;
};

const TSpoiler kSpoilers[] = {
    {"missing", [](const std::string&) {}},
    {"not a sound", [](const std::string& path) { std::ofstream(path) << "RIFF, and nothing after"; }},
    {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
    {"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); }},
    {"a link to a device", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
    {"longer than twenty minutes",
     [](const std::string& path) { wavwriter::WriteFlacDeclaring(path, 1000, 1, 20 * 60 * 1000 + 1); }},
    // Within the bounds at its own rate, beyond them on the clock's 192 kHz.
    {"too long to convert",
     [](const std::string& path) { wavwriter::WriteConstantWav(path, 1000, 12 * 60 * 1000, 0.5f); }},
};

struct TCommand {
  int32_t msg, wparam, lparam;
};

// What runs on a player when one entry cannot start: the commands, and the timeline with "*"
// where the entry starts.
struct TPath {
  const char* name;
  int32_t spoiled;
  std::string player;
  const char* how;
  const char* output;
  std::vector<TCommand> commands;
  TTimeline timeline;
};

const std::string kStart = "*";

const TPath kPaths[] = {
    {"FWC plays an entry", kCRC, "FWC", "once", kMain, {{MSG_SOUND_FWC, kCRC, 1}}, {kStart, Busy(0), Idle(0)}},
    // The stops end the loop once it plays, and find a failed start already ending.
    {"FWC loops an entry",
     kCRC,
     "FWC",
     "looped",
     kMain,
     {{MSG_SOUND_FWC, kCRC, 0}, {MSG_SOUND_FWC, SND_STOP, 0}},
     {kStart, Busy(0), Idle(0)}},
    {"FWC speaks a number",
     kForty,
     "FWC",
     "once",
     kMain,
     {{MSG_SOUND_FWC, kFirstNumberCode - 47, 1}},
     {kStart, Busy(0), Plays("FWC", "7.wav", "once", kMain), Idle(0)}},
    {"FWC plays a held request",
     kCricket,
     "FWC",
     "once",
     kMain,
     {{MSG_SOUND_FWC, SND_STOP, 1}, {MSG_SOUND_FWC, kCRC, 1}, {MSG_SOUND_FWC, kCricket, 1}},
     {Plays("FWC", "CRC.wav", "once", kMain), Busy(0), Busy(0), kAppendPaused, kStart, Idle(0)}},
    {"TCAS plays an entry",
     kTraffic,
     "TCAS",
     "once",
     kMain,
     {{MSG_SOUND_TCAS, kTraffic, 0}},
     {kStart, Busy(1), Idle(1)}},
    {"TCAS appends the pull-up",
     kPullUp,
     "TCAS",
     "once",
     kMain,
     {{MSG_SOUND_TCAS, kTraffic, 1}},
     {Plays("TCAS", "traffic traffic.wav", "once", kMain), Busy(1), kStart, Idle(1)}},
    {"an ambient slot loops its entry",
     kRelay,
     "ambient 68",
     "looped",
     kCockpit,
     {{MSG_SOUND_AMBIENT, kRelay, 0}, {MSG_SOUND_AMBIENT, SND_STOP, 0}},
     {kStart}},
    {"a GPWS test steps on",
     kTerrainAhead,
     "ambient 57",
     "once",
     kMain,
     {{MSG_SOUND_AMBIENT, kGPWStest, 1}},
     {Plays("ambient 57", "glideslope.wav", "once", kMain), Plays("ambient 57", "pull up.wav", "once", kMain),
      GPWStestReport(), kStart, Plays("ambient 57", "pull up.wav", "once", kMain), GPWStestReport()}},
};

void PrintTo(const TSpoiler& s, std::ostream* out) { *out << s.name; }
void PrintTo(const TPath& p, std::ostream* out) { *out << p.name; }

class PathsTest : public CommandsTest {
 protected:
  PathsTest() : CommandsTest(192000) {}

  // Runs the path's commands to their end; every player is idle after them.
  void run(const TPath& path, const std::string& start) {
    for (const TCommand& command : path.commands) decode(command.msg, command.wparam, command.lparam);
    runToEnd();
    TTimeline expected = path.timeline;
    std::replace(expected.begin(), expected.end(), kStart, start);
    EXPECT_EQ(take(), expected);
    EXPECT_FALSE(form->FWCplayer->IsPlaying());
    EXPECT_FALSE(form->TCASplayer->IsPlaying());
    for (const tambientsound& slot : ambientSounds) EXPECT_FALSE(slot.player->IsPlaying()) << slot.Sound;
  }
};

class FailedStartsTest : public PathsTest, public ::testing::WithParamInterface<std::tuple<TSpoiler, TPath>> {};

TEST_P(FailedStartsTest, EndsAtOnceThroughTheFinishPathAndTheNextRequestPlays) {
  const auto& [spoiler, path] = GetParam();
  const std::string file = playSounds[path.spoiled].fname;
  const std::string name = SoundName(playSounds[path.spoiled]);
  std::filesystem::remove(file);
  spoiler.spoil(file);
  run(path, Fails(path.player, name));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(file), std::string::npos) << errors[0];
  EXPECT_FALSE(FWCappend);

  std::filesystem::remove(file);
  wavwriter::WriteConstantWav(file, 48000, kSoundFrames, 0.25f);
  run(path, Plays(path.player, name, path.how, path.output));
  EXPECT_EQ(errors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryCauseOnEveryPath, FailedStartsTest,
                         ::testing::Combine(::testing::ValuesIn(kSpoilers), ::testing::ValuesIn(kPaths)));

// The file's header promises half a minute, more than a player decodes at once, and the file
// holds a few frames: the failure is found on the worker (run here as it is handed over, its
// result coming through the event loop), once the player has started, and ends it through the
// same finish path. A loop stopped before that ends by its stop, its decoding dropped unseen.
class FailedDecodingsTest : public PathsTest, public ::testing::WithParamInterface<TPath> {
 protected:
  void SetUp() override {
    PathsTest::SetUp();
    platform::audio::SetDecodeSeamForTest({[](std::function<void()> decode) { decode(); }, {}});
  }
  void TearDown() override {
    platform::audio::SetDecodeSeamForTest({});
    PathsTest::TearDown();
  }
};

TEST_P(FailedDecodingsTest, EndThroughTheFinishPathAndAreReportedOnce) {
  const TPath& path = GetParam();
  const std::string file = playSounds[path.spoiled].fname;
  std::filesystem::remove(file);
  wavwriter::WriteFlacDeclaring(file, 48000, 1, 30 * 48000);
  run(path, Plays(path.player, SoundName(playSounds[path.spoiled]), path.how, path.output));
  if (std::string(path.how) == "looped") {
    EXPECT_TRUE(errors.empty());
    return;
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(file), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("ended early"), std::string::npos) << errors[0];
}

INSTANTIATE_TEST_SUITE_P(EveryPath, FailedDecodingsTest, ::testing::ValuesIn(kPaths));

}  // namespace
