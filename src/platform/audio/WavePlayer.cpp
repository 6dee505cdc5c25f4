#include "WavePlayer.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "AudioGraph.h"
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
    if (!fileName_.empty()) open();
  } catch (...) {
    stopFailed();
    throw;
  }
  planStart();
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
  if (enabled && !fileName_.empty()) open();
  if (!enabled) close();
  enabled_ = enabled;
  planStart();
}

void TALWavePlayer::open() {
  file_ = std::make_unique<audio::TSoundFile>(fileName_);
  format_ = {static_cast<uint16_t>(file_->Format().channels), static_cast<uint32_t>(file_->Format().rate)};
  fileFrames_ = file_->Frames();
}

// The file goes into the format it will play in, so that only that is ever held.
void TALWavePlayer::decodeInto(audio::TSoundFormat format) {
  std::unique_ptr<audio::TSoundFile> file = std::move(file_);
  audio::CheckDecodedSize(*file, format);
  if (audio::DecodeInline(*file, format)) {
    keep(audio::DecodeSoundFile(*file, format, loop_));
    return;
  }
  decoding_ = std::make_unique<audio::TWaveDecoding>(
      std::move(file), format, loop_,
      [this](std::shared_ptr<const audio::TSampleBuffer> samples, const std::string& error) {
        decoded(std::move(samples), error);
      });
}

void TALWavePlayer::keep(std::shared_ptr<const audio::TSampleBuffer> decoded) {
  playback_ = std::make_shared<audio::TPlayback>(++lastSerial, fileFrames_, static_cast<int>(format_.nSamplesPerSec),
                                                 std::move(decoded), loop_, paused_);
  playing()[playback_->serial] = this;
}

void TALWavePlayer::decoded(std::shared_ptr<const audio::TSampleBuffer> samples, const std::string& error) {
  decoding_.reset();
  try {
    if (!error.empty()) throw std::runtime_error(error);
    keep(std::move(samples));
    planStart();
  } catch (const std::exception& e) {
    stopFailed();
    if (!OnFailure) {
      ReportError(e.what());
      return;
    }
    RunReported([&] { OnFailure(this, e.what()); });
  }
}

// Every output replans, and the one the player feeds decodes its file into its own format. A
// start that one of them cannot take stops the player again, and the error goes to the caller
// of Start instead of the error reporter.
void TALWavePlayer::planStart() {
  starting_ = true;
  audio::ReplanAll();
  // Played on no output yet: kept in its own format until one takes it.
  if (file_ && startError_.empty()) {
    try {
      decodeInto(file_->Format());
    } catch (const std::exception& e) {
      startError_ = e.what();
    }
  }
  starting_ = false;
  if (startError_.empty()) return;
  const std::runtime_error error(std::exchange(startError_, {}));
  stopFailed();
  throw error;
}

void TALWavePlayer::stopFailed() {
  close();
  enabled_ = false;
  audio::ReplanAll();
}

void TALWavePlayer::close() {
  decoding_.reset();
  file_.reset();
  format_ = {};
  if (!playback_) return;
  playing().erase(playback_->serial);
  playback_.reset();
  voice_.reset();
}

namespace audio {

namespace {

// The playback's samples in the output's format: converted from those the player keeps, when
// it has moved to an output of another format.
std::shared_ptr<const TSampleBuffer> convertFor(const TALWavePlayer& player, const TPlayback& playback,
                                                TSoundFormat format) {
  try {
    return ConvertWave(playback.kept, format, FrameAtRate(playback.fileFrames, playback.fileRate, format.rate),
                       player.Loop());
  } catch (const std::exception& e) {
    throw SoundFileError(player.FileName(), std::string("cannot convert it: ") + e.what());
  }
}

}  // namespace

std::shared_ptr<TVoice> VoiceOf(TALWavePlayer& player, const TALAudioOut& output, int rate, int channels) {
  std::shared_ptr<const TSampleBuffer> wave;
  try {
    if (player.file_) player.decodeInto({rate, channels});
    if (!player.playback_) return nullptr;
    if (player.voice_ && player.voiceOutput_ == &output && player.voice_->Rate() == rate &&
        player.voice_->Channels() == channels)
      return player.voice_;
    wave = convertFor(player, *player.playback_, {rate, channels});
  } catch (const std::exception& e) {
    if (!player.starting_) throw;
    player.startError_ = e.what();
    return nullptr;
  }
  player.voice_ = std::make_shared<TVoice>(player.playback_, std::move(wave), ++lastVoiceId);
  player.voiceOutput_ = &output;
  player.playback_->activeVoice.store(lastVoiceId, std::memory_order_release);
  return player.voice_;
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
