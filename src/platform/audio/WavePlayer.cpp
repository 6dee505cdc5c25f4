#include "WavePlayer.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "AudioGraph.h"
#include "AudioMixer.h"
#include "AudioOut.h"
#include "platform/ErrorReporter.h"
#include "Voice.h"
#include "WaveData.h"
#include "WaveDecoding.h"

namespace platform {
namespace {

// The running playbacks by serial. An event whose playback is not here any more (stopped,
// restarted, or its player destroyed) is dropped.
std::unordered_map<uint64_t, TALWavePlayer*>& playing() {
  static std::unordered_map<uint64_t, TALWavePlayer*> players;
  return players;
}

uint64_t lastSerial = 0;
uint64_t lastVoiceId = 0;

}  // namespace

TALWavePlayer::TALWavePlayer() : TAudioComponent(TKind::WavePlayer) {}

TALWavePlayer::~TALWavePlayer() {
  close();
  OutputPin.Disconnect();
}

void TALWavePlayer::SetFileName(const std::string& name) {
  if (name == fileName_) return;
  fileName_ = name;
  if (!enabled_ || !restartOnNewFile_) return;
  close();
  try {
    if (!fileName_.empty()) start();
  } catch (...) {
    stopFailed();
    throw;
  }
  audio::ReplanAll();
}

void TALWavePlayer::SetLoop(bool loop) {
  loop_ = loop;
  if (playback_) playback_->loop.store(loop);
}

void TALWavePlayer::SetPaused(bool paused) {
  paused_ = paused;
  if (playback_) playback_->paused.store(paused);
}

void TALWavePlayer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  if (enabled && !fileName_.empty()) start();
  if (!enabled) close();
  enabled_ = enabled;
  audio::ReplanAll();
}

// The file goes straight into the format it will play in, so that only that is ever held.
void TALWavePlayer::start() {
  try {
    auto file = std::make_unique<audio::TSoundFile>(fileName_);
    format_ = {static_cast<uint16_t>(file->Format().channels), static_cast<uint32_t>(file->Format().rate)};
    const audio::TSoundFormat format = outputFormat().value_or(file->Format());
    audio::CheckDecodedSize(*file, format);
    if (audio::DecodeInline(*file, format)) {
      auto samples = audio::DecodeSoundFile(*file, format, loop_);
      fileFrames_ = *file->Frames();
      keep(std::move(samples));
      return;
    }
    decoding_ = std::make_unique<audio::TWaveDecoding>(
        std::move(file), format, loop_, urgent_,
        [this](std::shared_ptr<const audio::TSampleBuffer> samples, int64_t fileFrames, std::exception_ptr error) {
          decoded(std::move(samples), fileFrames, std::move(error));
        });
  } catch (...) {
    close();
    throw;
  }
}

std::optional<audio::TSoundFormat> TALWavePlayer::outputFormat() const {
  if (plannedOutput_ == nullptr || !feeds(*plannedOutput_)) return std::nullopt;
  return plannedFormat_;
}

// Through its mixer channel and that channel's mixer; an output's plan reaches the player only
// this way.
bool TALWavePlayer::feeds(const TALAudioOut& output) const {
  const TOWSinkPin* channel = OutputPin.Sink();
  if (channel == nullptr) return false;
  const TOWSinkPin* out = static_cast<const TALAudioMixerChannelItem&>(channel->Owner()).Mixer().OutputPin.Sink();
  return out != nullptr && &out->Owner() == &output;
}

std::shared_ptr<const audio::TSampleBuffer> TALWavePlayer::converted(
    const std::shared_ptr<const audio::TSampleBuffer>& kept, audio::TSoundFormat format) const {
  return audio::NamingFile(fileName_, [&] {
    return audio::ConvertWave(kept, format,
                              audio::FrameAtRate(fileFrames_, static_cast<int>(format_.nSamplesPerSec), format.rate),
                              loop_);
  });
}

void TALWavePlayer::keep(std::shared_ptr<const audio::TSampleBuffer> decoded) {
  playback_ = std::make_shared<audio::TPlayback>(++lastSerial, fileFrames_, static_cast<int>(format_.nSamplesPerSec),
                                                 std::move(decoded), loop_, paused_);
  playing()[playback_->serial] = this;
}

// The output may have changed its format while the file decoded: what is kept follows it, so
// that a result the output cannot take fails here, where the player can still stop.
void TALWavePlayer::decoded(std::shared_ptr<const audio::TSampleBuffer> samples, int64_t fileFrames,
                            std::exception_ptr error) {
  decoding_.reset();
  try {
    if (error) std::rethrow_exception(error);
    fileFrames_ = fileFrames;
    keep(converted(samples, outputFormat().value_or(samples->format)));
  } catch (const std::exception& e) {
    stopFailed();
    if (!OnFailure) {
      ReportError(e.what());
      return;
    }
    RunReported([&] { OnFailure(this, e.what()); });
    return;
  }
  audio::ReplanAll();
}

void TALWavePlayer::stopFailed() {
  close();
  enabled_ = false;
  audio::ReplanAll();
}

void TALWavePlayer::close() {
  decoding_.reset();
  format_ = {};
  if (!playback_) return;
  playing().erase(playback_->serial);
  playback_.reset();
  voice_.reset();
}

namespace audio {

std::shared_ptr<TVoice> VoiceOf(TALWavePlayer& player, const TALAudioOut& output, int rate, int channels) {
  const TSoundFormat format{rate, channels};
  const bool planned = player.plannedOutput_ == &output && player.plannedFormat_ == format;
  player.plannedOutput_ = &output;
  player.plannedFormat_ = format;
  if (!player.playback_) return nullptr;
  if (planned && player.voice_) return player.voice_;
  // Not kept while the conversion may fail: the next plan tries again.
  player.voice_.reset();
  auto voice = std::make_shared<TVoice>(player.playback_, player.converted(player.playback_->kept, format), ++lastVoiceId);
  player.voice_ = voice;
  player.playback_->activeVoice.store(lastVoiceId, std::memory_order_release);
  return voice;
}

namespace {

// Puts event in its place and gives in it the event of the block due next, when that has come.
// A block before the one due was delivered already, from the voice that queued it first.
bool takeDue(TPlayback& playback, TProgressEvent& event) {
  if (event.sequence > playback.due) playback.early.push_back(event);
  if (event.sequence != playback.due) {
    const auto found = std::find_if(playback.early.begin(), playback.early.end(),
                                    [&](const TProgressEvent& early) { return early.sequence == playback.due; });
    if (found == playback.early.end()) return false;
    event = *found;
  }
  ++playback.due;
  std::erase_if(playback.early, [&](const TProgressEvent& early) { return early.sequence < playback.due; });
  return true;
}

void raise(TALWavePlayer& player, const TProgressEvent& event) {
  if (!player.OnProgress) return;
  // Like the framework's handlers, a failing handler is reported and ends only itself.
  RunReported([&] { player.OnProgress(&player, event.start, event.end, event.current); });
}

}  // namespace

void DispatchProgress(const TProgressEvent& event) {
  for (TProgressEvent next = event;;) {
    // Looked up again after each handler, which may have stopped or restarted the player.
    const auto found = playing().find(event.serial);
    if (found == playing().end()) return;
    TALWavePlayer& player = *found->second;
    if (!takeDue(*player.playback_, next)) return;
    raise(player, next);
  }
}

}  // namespace audio
}  // namespace platform
