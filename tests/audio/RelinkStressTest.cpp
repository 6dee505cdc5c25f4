// A playing wave player relinked hundreds of times between two outputs whose devices render on
// threads of their own, while the main thread delivers the progress events: the voice left
// behind may still be mixing on its output's thread when the new one takes over, and each
// output queues its events in a ring of its own. The player must still get every block's event
// once and in order. The devices run faster than real time; what the test checks does not
// depend on how the threads interleave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "AudioFixture.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/Voice.h"

namespace {

using namespace std::chrono_literals;
using platform::audio::kBlockFrames;

constexpr platform::audio::TDeviceFormat kFormat{48000, 2};

// Renders its buffer on a thread of its own at a steady pace, whether active or not.
class TPacedDevice : public platform::audio::TAudioDevice {
 public:
  TPacedDevice(int bufferFrames, platform::audio::TRenderTarget& target)
      : frames_(bufferFrames), target_(target), buffer_(static_cast<size_t>(bufferFrames * kFormat.channels)) {}
  ~TPacedDevice() override {
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
  }

  platform::audio::TDeviceFormat DeviceFormat() const override { return kFormat; }
  void Start() override { thread_ = std::thread([this] { run(); }); }
  void SetActive(bool) override {}
  int QueuedFrames() const override { return 0; }
  bool Lost() const override { return false; }
  platform::audio::TDeviceProgress Progress() override { return {renders_.load(), 0, 0}; }
  // It never stalls, so the output never asks it to stand aside.
  void SetRendering(bool) override {}

  // The renders that have returned.
  uint64_t Renders() const { return renders_.load(); }

 private:
  void run() {
    while (!stopping_.load()) {
      target_.Render(buffer_.data(), frames_);
      renders_.fetch_add(1);
      std::this_thread::sleep_for(200us);
    }
  }

  const int frames_;
  platform::audio::TRenderTarget& target_;
  std::vector<float> buffer_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> renders_{0};
  std::thread thread_;
};

// Serves every output opened while it lives with a paced device.
class TPacedBackend : public platform::audio::TAudioBackend {
 public:
  TPacedBackend() { platform::audio::SelectBackend(this); }
  ~TPacedBackend() override { platform::audio::SelectBackend(nullptr); }

  std::vector<std::string> DeviceNames() override { return {}; }
  std::unique_ptr<platform::audio::TAudioDevice> OpenDevice(const platform::TALAudioOut& owner, const std::string&,
                                                            platform::audio::TDeviceFormat, int bufferFrames,
                                                            platform::audio::TRenderTarget& target) override {
    auto device = std::make_unique<TPacedDevice>(bufferFrames, target);
    devices_[&owner] = device.get();
    return device;
  }
  std::unique_ptr<platform::audio::TAudioDevice> OpenSilentClock(const platform::TALAudioOut& owner,
                                                                 platform::audio::TDeviceFormat wanted,
                                                                 platform::audio::TRenderTarget& target) override {
    return OpenDevice(owner, "", wanted, platform::audio::kDeviceBufferFrames, target);
  }

  uint64_t Renders(const platform::TALAudioOut& output) const { return devices_.at(&output)->Renders(); }

 private:
  std::map<const platform::TALAudioOut*, TPacedDevice*> devices_;
};

// Whether currents are the ends of a file's blocks in order from its first block on, counted
// from 0 again on each loop pass; else where they leave them.
::testing::AssertionResult FollowTheBlocks(const std::vector<int64_t>& currents, int64_t frames) {
  const int64_t blocksPerPass = std::max<int64_t>(1, (frames + kBlockFrames - 1) / kBlockFrames);
  for (size_t i = 0; i < currents.size(); ++i) {
    const int64_t expected = std::min((static_cast<int64_t>(i) % blocksPerPass + 1) * kBlockFrames, frames);
    if (currents[i] == expected) continue;
    std::ostringstream around;
    for (size_t j = i < 3 ? 0 : i - 3; j < std::min(currents.size(), i + 4); ++j) around << ' ' << currents[j];
    return ::testing::AssertionFailure() << "event " << i << " reports " << currents[i] << " instead of "
                                         << expected << "; around it:" << around.str();
  }
  return ::testing::AssertionSuccess();
}

class RelinkStressTest : public ::testing::Test {
 protected:
  static constexpr int kRelinks = 300;

  RelinkStressTest() {
    first.player.OnProgress = [this](platform::TALWavePlayer*, int64_t, int64_t end, int64_t current) {
      ends.push_back(end);
      currents.push_back(current);
    };
  }

  // Starts the player on the first output with a mono file of frames frames.
  void start(int64_t frames, bool loop) {
    first.player.SetFileName(wavwriter::WriteConstantWav(dir.path() + "/sound.wav", kFormat.rate, frames, 0.5f));
    first.player.SetLoop(loop);
    first.player.Start();
  }

  // Moves the player to the other output and back, kRelinks times. After each move the output
  // it went to renders three buffers, the last two surely with it (the first may have begun
  // before), so that its voice completes a block.
  void relinkBackAndForth() {
    for (int i = 0; i < kRelinks; ++i) {
      TChain& to = i % 2 == 0 ? second : first;
      to.channel->InputPin.Connect(first.player.OutputPin);
      const uint64_t renders = backend.Renders(to.output);
      deliverUntil([&] { return backend.Renders(to.output) >= renders + 3; });
    }
  }

  // The main thread's part: delivers the queued events until done() holds, within a deadline
  // that only a hung test reaches.
  void deliverUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no progress within a minute";
        return;
      }
      platform::audio::DeliverProgress();
      std::this_thread::sleep_for(200us);
    }
    platform::audio::DeliverProgress();
  }

  TempDir dir;
  TPacedBackend backend;
  // The first output asks for as large a buffer as the ambient outputs, the second for the
  // default's: a render of the first mixes four blocks.
  TChain first{1, 4096};
  TChain second{1};
  std::vector<int64_t> ends;
  std::vector<int64_t> currents;
};

TEST_F(RelinkStressTest, APlayerPlayedOnceReportsEveryBlockOnceInOrder) {
  constexpr int64_t kFrames = 3000 * kBlockFrames + 100;
  start(kFrames, false);
  relinkBackAndForth();
  deliverUntil([&] { return !currents.empty() && currents.back() == kFrames; });
  EXPECT_TRUE(FollowTheBlocks(currents, kFrames));
  EXPECT_EQ(currents.size(), 3001u);
  EXPECT_TRUE(std::all_of(ends.begin(), ends.end(), [&](int64_t end) { return end == kFrames; }));
}

TEST_F(RelinkStressTest, ALoopReportsItsBlocksInOrderPassAfterPass) {
  constexpr int64_t kFrames = 3 * kBlockFrames + 500;
  start(kFrames, true);
  relinkBackAndForth();
  EXPECT_TRUE(FollowTheBlocks(currents, kFrames));
  // Each move lets the player complete a block at least.
  EXPECT_GE(currents.size(), static_cast<size_t>(kRelinks));
}

TEST_F(RelinkStressTest, AnEmptyFileReportsItsEndOnce) {
  start(0, false);
  relinkBackAndForth();
  EXPECT_EQ(currents, std::vector<int64_t>{0});
  EXPECT_EQ(ends, std::vector<int64_t>{0});
}

}  // namespace
