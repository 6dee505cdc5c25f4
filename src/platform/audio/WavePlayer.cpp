#include "WavePlayer.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "AudioGraph.h"
#include "platform/ErrorReporter.h"
#include "Voice.h"
#include "WaveData.h"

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
    enabled_ = false;
    audio::ReplanAll();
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

TWaveFormat TALWavePlayer::WaveFormat() const {
  if (!playback_) return {};
  return {static_cast<uint16_t>(playback_->decoded->channels),
          static_cast<uint32_t>(playback_->decoded->rate)};
}

void TALWavePlayer::open() {
  auto decoded = audio::DecodeWaveFile(fileName_);
  playback_ = std::make_shared<audio::TPlayback>(++lastSerial, std::move(decoded), loop_, paused_);
  playing()[playback_->serial] = this;
}

// Every output replans. A new playback that one of them cannot convert stops the player again,
// and the error goes to the caller of Start instead of the error reporter.
void TALWavePlayer::planStart() {
  starting_ = true;
  audio::ReplanAll();
  starting_ = false;
  if (startError_.empty()) return;
  const std::runtime_error error(std::exchange(startError_, {}));
  close();
  enabled_ = false;
  audio::ReplanAll();
  throw error;
}

void TALWavePlayer::close() {
  if (!playback_) return;
  playing().erase(playback_->serial);
  playback_.reset();
  voice_.reset();
}

namespace audio {

std::shared_ptr<TVoice> VoiceOf(TALWavePlayer& player, const TALAudioOut& output, int rate, int channels) {
  if (!player.playback_) return nullptr;
  if (player.voice_ && player.voiceOutput_ == &output && player.voice_->Rate() == rate &&
      player.voice_->Channels() == channels)
    return player.voice_;
  std::shared_ptr<const TSampleBuffer> wave;
  try {
    wave = ConvertWave(player.playback_->decoded, rate, channels, player.loop_);
  } catch (const std::exception& e) {
    const std::runtime_error error =
        SoundFileError(player.fileName_, std::string("cannot convert it: ") + e.what());
    if (!player.starting_) throw error;
    player.startError_ = error.what();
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
