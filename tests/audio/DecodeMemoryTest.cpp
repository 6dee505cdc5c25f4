// A compressed file of many channels decodes into no more memory than its player keeps (the
// output's rate and channels) and a block: measured as the process's peak resident memory while
// it decodes, on a worker as in production.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

#include "AudioFixture.h"
#include "platform/ThreadHandOff.h"
#include "support/WavWriter.h"

namespace {

// A field of /proc/self/status, in bytes.
int64_t statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  return -1;
}

class DecodeMemoryTest : public AudioFixture {};

TEST_F(DecodeMemoryTest, AnEightChannelFilePeaksAtWhatThePlayerKeepsAndABlock) {
#ifdef SOUND_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer's shadow of every byte touched counts in the peak; the other builds measure it";
#endif
  constexpr int kRate = 44100;
  constexpr int64_t kFrames = 30 * kRate;
  // Near silence: a faint tone on one channel, which FLAC packs into a small file.
  const std::string path = wavwriter::WriteWav(
      file("eight channels.wav"), kRate, kFrames, 8,
      [](int64_t frame, int channel) {
        return channel == 0 ? static_cast<float>(0.001 * std::sin(0.05 * static_cast<double>(frame))) : 0.0f;
      },
      SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  TChain chain;
  record(chain.player);
  chain.player.SetFileName(path);
  clock.SetRecording(false);  // what the device receives would grow while the clock turns

  // The peak starts again from what the process holds now.
  std::ofstream("/proc/self/clear_refs") << "5";
  const int64_t resident = statusBytes("VmRSS");
  ASSERT_GT(resident, 0);
  chain.player.Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (events.empty() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
    clock.Advance(512);
  }
  ASSERT_FALSE(events.empty());
  const int64_t peak = statusBytes("VmHWM") - resident;

  const int64_t kept = 30 * int64_t{clock.Rate()} * clock.Channels() * static_cast<int64_t>(sizeof(float));
  const int64_t decoded = kFrames * 8 * static_cast<int64_t>(sizeof(float));
  // Room for a block, the decoder's and converter's state, and the sanitizer's own books; far
  // less than the file at its own rate and channels.
  const int64_t bound = kept + 12 * (int64_t{1} << 20);
  ASSERT_LT(bound, decoded);
  EXPECT_LE(peak, bound) << "kept " << kept << " bytes, decoded at the file's format " << decoded;
}

}  // namespace
