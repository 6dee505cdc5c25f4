// What decodings cost, measured as the process's peak resident memory and its threads while
// they run on the worker as in production: a compressed file of many channels decodes into no
// more than its player keeps (the output's rate and channels) and a block, and a burst of starts
// and stops costs no more than one kept file and one thread.
#include <gtest/gtest.h>
#include <sndfile.h>
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <malloc.h>
#endif

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "AudioFixture.h"
#include "platform/ThreadHandOff.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/WaveDecoding.h"
#include "support/DecodeGate.h"
#include "support/RenderedAudio.h"
#include "support/WavWriter.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own allocator interface; GCC does not install its header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// A field of /proc/self/status, in bytes.
int64_t statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  return -1;
}

// Starts the peak again from what the process holds now; gives that.
int64_t resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusBytes("VmRSS");
}

// What the process's allocations hold now, in bytes: the sanitizer's count where one keeps the
// heap (a freed block then waits in its quarantine, still resident), else the C library's.
int64_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

int threadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

// Turns the event loop and the clock until done says so, for five minutes at most.
template <typename TDone>
bool runUntil(platform::TManualAudioClock& clock, TDone done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
    clock.Advance(512);
  }
  return done();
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

  const int64_t resident = resetPeak();
  ASSERT_GT(resident, 0);
  chain.player.Start();
  ASSERT_TRUE(runUntil(clock, [&] { return !events.empty(); }));
  const int64_t peak = statusBytes("VmHWM") - resident;

  const int64_t kept = 30 * int64_t{clock.Rate()} * clock.Channels() * static_cast<int64_t>(sizeof(float));
  const int64_t decoded = kFrames * 8 * static_cast<int64_t>(sizeof(float));
  // Room for a block, the decoder's and converter's state, and the sanitizer's own books; far
  // less than the file at its own rate and channels.
  const int64_t bound = kept + 12 * (int64_t{1} << 20);
  ASSERT_LT(bound, decoded);
  EXPECT_LE(peak, bound) << "kept " << kept << " bytes, decoded at the file's format " << decoded;
}

// A long loop stopped on an output that then stays idle: its samples (kept at the output's
// 48 kHz stereo, beyond what the C library would take from its heap rather than map) are freed at
// the next device check, though no plan follows the one that the audio thread replaced.
TEST_F(DecodeMemoryTest, AStoppedLoopIsFreedOnAnOutputThatStaysIdle) {
  constexpr int kRate = 8000;
  const std::string path = wavwriter::WriteConstantWav(file("loop.wav"), kRate, 2 * 60 * kRate, 0.25f);
  const int64_t kept = 2 * 60 * int64_t{clock.Rate()} * clock.Channels() * static_cast<int64_t>(sizeof(float));
  TChain chain;
  chain.player.SetLoop(true);
  chain.player.SetFileName(path);
  clock.SetRecording(false);  // what the device receives would grow while the clock turns
  const int64_t before = allocatedBytes();

  chain.player.Start();
  ASSERT_TRUE(runUntil(clock, [&] { return !chain.player.Decoding(); }));
  clock.Advance(4096);
  ASSERT_GE(allocatedBytes() - before, kept);

  chain.player.Stop();
  for (int i = 0; i < 100 && clock.IsActive(chain.output); ++i) clock.Advance(512);
  ASSERT_FALSE(clock.IsActive(chain.output));
  platform::audio::CheckDevices();
  EXPECT_LT(allocatedBytes() - before, int64_t{2} << 20);
}

// A loop's file started and stopped many times in a row, as a peer may send it: the worker is
// held in the first decoding (from its first look at whether it was cancelled on) while the rest
// of the burst comes, so that every later request finds it busy. Only the newest request counts:
// a burst that ends with a stop leaves the player idle and silent, one that ends with a start
// plays that start's file. Meanwhile the process has one thread more at most and holds one
// kept file at most: a cancelled decoding frees what it had before the next begins.
class DecodeBurstTest : public AudioFixture, public ::testing::WithParamInterface<bool> {
 protected:
  TDecodeGate gate;
};

TEST_P(DecodeBurstTest, KeepsOneFileAndOneWorkerAndTheNewestRequestWins) {
  const bool endsWithStart = GetParam();
  constexpr int kPairs = 20;
  // A minute at 8 kHz, and half a minute at 16 kHz: both kept at the clock's 48 kHz stereo, far
  // more than a player decodes at once.
  const std::string files[] = {wavwriter::WriteConstantWav(file("a.wav"), 8000, 60 * 8000, 0.25f),
                               wavwriter::WriteConstantWav(file("b.wav"), 16000, 30 * 16000, 0.5f)};
  // What the test keeps at its end: the newest start's file and the marker's, half a minute each.
  const int64_t kept = 2 * 30 * int64_t{clock.Rate()} * clock.Channels() * static_cast<int64_t>(sizeof(float));
  TChain chain;
  record(chain.player);
  chain.player.SetLoop(true);
  clock.SetRecording(false);  // what the device receives would grow while the clock turns
  // ThreadSanitizer starts a thread of its own with the process's first new thread: one started
  // first brings it, so that only the decoding worker can add to the count.
  std::thread([] {}).join();
  const int threads = threadCount();
  const int64_t resident = resetPeak();

  for (int i = 0; i < kPairs; ++i) {
    chain.player.SetFileName(files[i % 2]);
    chain.player.Start();
    if (i == 0) {
      ASSERT_TRUE(gate.WaitForArrival());
    }
    chain.player.Stop();
  }
  // The newest start: the file set last, half a minute at 16 kHz, which the other file's
  // decodings (a minute at 8 kHz) would not give.
  if (endsWithStart) chain.player.Start();
  EXPECT_LE(threadCount(), threads + 1);
  gate.Open();

  // A file started afterwards on another player decodes after every decoding of the burst.
  TChain marker;
  marker.player.SetFileName(files[1]);
  marker.player.Start();
  ASSERT_TRUE(runUntil(clock, [&] { return !marker.player.Decoding() && !chain.player.Decoding(); }));
  marker.player.Stop();
#ifndef SOUND_THREAD_SANITIZER  // whose shadow of every byte touched counts in the peak
  EXPECT_LE(statusBytes("VmHWM") - resident, kept + 32 * (int64_t{1} << 20));
#endif

  clock.SetRecording(true);
  events.clear();
  const size_t heardBefore = clock.Rendered(chain.output).size();
  clock.Advance(8192);
  const std::vector<float>& heard = clock.Rendered(chain.output);
  const float level = rendered::Peak(rendered::Slice(heard, static_cast<int64_t>(heardBefore),
                                                     static_cast<int64_t>(heard.size())));
  EXPECT_EQ(chain.player.Enabled(), endsWithStart);
  if (!endsWithStart) {
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(level, 0.0f);
    return;
  }
  EXPECT_EQ(chain.player.WaveFormat().nSamplesPerSec, 16000u);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].end, 30 * 16000);
  EXPECT_NEAR(level, 0.5f, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(EndingWithAStopOrAStart, DecodeBurstTest, ::testing::Bool());

}  // namespace
