#include "SoundPlayer.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "SoundOutputs.h"
#include "platform/ErrorReporter.h"

uint32_t playerCount = 0;

namespace {

platform::TALAudioMixer& mixerOf(TSoundGroup group) {
  if (SoundOutputs == nullptr) throw std::logic_error("Sound players need the main window's outputs");
  platform::TALAudioMixer* mixer = SoundOutputs->MixerOf(group);
  if (mixer == nullptr) throw std::invalid_argument("Sound group " + std::to_string(group) + " has no output");
  return *mixer;
}

// The failure last reported for each file that does not play. A request that repeats, or a
// chime rung many times, reports its file once; the file is reported again only after it played
// or when it fails in another way.
std::map<std::string, std::string>& reportedFailures() {
  static std::map<std::string, std::string> failures;
  return failures;
}

void reportFailure(const std::string& file, const std::string& text) {
  const auto [found, added] = reportedFailures().try_emplace(file, text);
  if (!added) {
    if (found->second == text) return;
    found->second = text;
  }
  platform::ReportError(text);
}

}  // namespace

TSoundPlayer::TSoundPlayer(TNotifySPfinish cOnfinish, TSoundGroup SoundGroup) {
  platform::TALAudioMixer& mixer = mixerOf(SoundGroup);
  playerCount = playerCount + 1;
  playerID = playerCount;
  Onfinish = std::move(cOnfinish);
  WavPlayer = std::make_unique<platform::TALWavePlayer>();
  WavPlayer->OnProgress = [this](platform::TALWavePlayer* Sender, int64_t StartSample, int64_t EndSample,
                                 int64_t CurrentSample) {
    WavePlayerProgress(Sender, StartSample, EndSample, CurrentSample);
  };
  WavPlayer->OnFailure = [this](platform::TALWavePlayer* Sender, const std::string& Error) {
    failed(Sender->FileName(), Error);
  };
  WavPlayer->SetRestartOnNewFile(true);
  // The main speakers play the alerts, which must not wait behind the ambient loops' files.
  WavPlayer->SetUrgent(SoundGroup == sgMainSKR);
  Mixer = &mixer;
  MixerChan = Mixer->Channels.Add();
  MixerChan->InputPin.Connect(WavPlayer->OutputPin);
  WavPlayer->SetPaused(false);
  endLater_ = std::make_unique<QObject>();
}

TSoundPlayer::~TSoundPlayer() {
  WavPlayer->Stop();
  WavPlayer->SetEnabled(false);
  WavPlayer->OutputPin.Disconnect();
}

void TSoundPlayer::play(const TplaySound& sound, bool loop) {
  if (cplaying) return;
  WavPlayer->Stop();
  if (sound.fname != WavPlayer->FileName()) WavPlayer->SetFileName(sound.fname);
  if (loop != WavPlayer->Loop()) WavPlayer->SetLoop(loop);
  MixerChan->SetCoefficient(*sound.volume / 100.0);
  std::string failure;
  try {
    WavPlayer->Start();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  cplaying = true;
  doStop = false;
  fVolume = sound.volume;
  fmute = sound.mute;
  playedSinceStart_ = false;
  if (!failure.empty()) failed(sound.fname, failure);
}

void TSoundPlayer::stop(bool forceStop) {
  if (!forceStop) {
    doStop = true;
    // A loop would end at its first progress event: one still decoding ends now, and its
    // decoding with it.
    if (cplaying && WavPlayer->Loop() && WavPlayer->Decoding()) {
      WavPlayer->Stop();
      endLater();
    }
    return;
  }
  WavPlayer->Stop();
  WavPlayer->OnProgress = nullptr;
  WavPlayer->OnFailure = nullptr;
  cplaying = false;
  endPending_ = false;
}

void TSoundPlayer::WavePlayerProgress(platform::TALWavePlayer*, int64_t, int64_t EndSample,
                                      int64_t CurrentSample) {
  // Volume and mute settle in one write: a volume written before the 0 of a mute would let a
  // mixer that reads in between play a muted entry for a buffer.
  if (MixerChan != nullptr && (fVolume != nullptr || fmute != nullptr)) {
    double wanted = fVolume != nullptr ? *fVolume / 100.0 : MixerChan->Coefficient();
    if (fmute != nullptr && *fmute) wanted = 0;
    if (MixerChan->Coefficient() != wanted) MixerChan->SetCoefficient(wanted);
  }
  if (!std::exchange(playedSinceStart_, true)) reportedFailures().erase(WavPlayer->FileName());
  if (WavPlayer->Loop() && !doStop) return;
  const double threshold = WavPlayer->WaveFormat().nSamplesPerSec / 100.0;
  const int64_t remaining = EndSample - CurrentSample;
  if (!(remaining < threshold || WavPlayer->Loop())) return;
  endSound();
}

void TSoundPlayer::failed(const std::string& file, const std::string& text) {
  endLater();
  reportFailure(file, text);
}

// Ended later, not here: the caller's busy report must go out before the idle one.
void TSoundPlayer::endLater() {
  endPending_ = true;
  QMetaObject::invokeMethod(
      endLater_.get(),
      [this] {
        if (std::exchange(endPending_, false)) endSound();
      },
      Qt::QueuedConnection);
}

void TSoundPlayer::endSound() {
  WavPlayer->Stop();
  cplaying = false;
  if (Onfinish) Onfinish(playerID);
}
