#pragma once
// The wave player: plays one WAV file, once or in a loop, into the mixer channel that its
// OutputPin feeds, and reports its progress block by block.
//
// Main thread: every member, and OnProgress is called there. The player decodes the whole file
// when it starts (libsndfile, on the main thread); the audio thread of the output it feeds
// only reads the decoded samples. The player's owner frees it; destroying it stops it and
// removes its link.
//
// Enabled is the running state: Start sets it, Stop clears it.
// - Start (Enabled := true) opens FileName and plays it from its beginning. When the file
//   cannot be opened or decoded (DecodeWaveFile, WaveData.h), or an output it plays on cannot
//   convert it, it throws std::runtime_error naming the file, and the player stays stopped.
//   Start on a running player changes nothing. Enabled with an empty FileName plays nothing.
// - An output that replans later (its device opened with another format) and cannot convert
//   the running file leaves it silent there and reports that.
// - Stop (Enabled := false) ends the playback and closes the file: WaveFormat is all zeros, and
//   no progress event of that playback is delivered any more, not even one already queued.
// - A running player advances only while an enabled output pulls it (through a mixer channel);
//   unconnected it keeps its place and sounds nowhere.
// - FileName changed while running: with RestartOnNewFile the new file opens and plays from
//   its beginning at once (failing as Start does, and then stopped); without it the new name
//   takes effect at the next Start. Setting the current name again changes nothing.
// - Loop may change while playing; it is looked at whenever the file's end is reached.
// - Paused holds the player's place: silent, no events, until it is cleared.
// - OnProgress(Sender, StartSample, EndSample, CurrentSample) follows every block of at most
//   1024 frames at the file's rate, once the mixer has taken the block's last frame, in the
//   order of the blocks: StartSample 0, EndSample the file's frame count, CurrentSample the
//   frame where the block ends (for a loop, counted from 0 again on each pass). So EndSample
//   minus CurrentSample counts the frames still to be heard. An empty file gives one event
//   with all three 0. A handler may start and stop players; it must not destroy an output.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Pins.h"

namespace platform {

class TALAudioOut;
class TALWavePlayer;

namespace audio {
struct TPlayback;
struct TProgressEvent;
class TVoice;
// The audio layer's own access to players (main thread): the voice that feeds output's mixer
// in that format (null when the player plays nothing), and the delivery of a queued event.
// A voice is advanced by one output's audio thread only, so another output, even of the same
// format, gets a voice of its own, which takes over after the last block whose event was
// queued. Events may then come twice (the voice taken over may still be mixing) and from
// another output's ring before the blocks ahead of them: each block's reaches the player once,
// in the order of the blocks.
std::shared_ptr<TVoice> VoiceOf(TALWavePlayer& player, const TALAudioOut& output, int rate, int channels);
void DispatchProgress(const TProgressEvent& event);
}  // namespace audio

// The format of the open file; all zeros when no file is open.
struct TWaveFormat {
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
};

using TLPProgressEvent =
    std::function<void(TALWavePlayer* Sender, int64_t StartSample, int64_t EndSample, int64_t CurrentSample)>;

class TALWavePlayer : public TAudioComponent {
 public:
  TALWavePlayer();
  ~TALWavePlayer() override;

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& name);
  bool Loop() const { return loop_; }
  void SetLoop(bool loop);
  bool RestartOnNewFile() const { return restartOnNewFile_; }
  void SetRestartOnNewFile(bool restart) { restartOnNewFile_ = restart; }
  bool Paused() const { return paused_; }
  void SetPaused(bool paused);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  void Start() { SetEnabled(true); }
  void Stop() { SetEnabled(false); }
  TWaveFormat WaveFormat() const;

  TLPProgressEvent OnProgress;
  TOWSourcePin OutputPin{*this};

 private:
  friend std::shared_ptr<audio::TVoice> audio::VoiceOf(TALWavePlayer& player, const TALAudioOut& output, int rate,
                                                       int channels);
  friend void audio::DispatchProgress(const audio::TProgressEvent& event);

  void open();
  void close();
  void planStart();

  std::string fileName_;
  bool loop_ = false;
  bool restartOnNewFile_ = false;
  bool paused_ = false;
  bool enabled_ = false;
  // While the outputs plan a start: a conversion that fails is kept here for Start to throw.
  bool starting_ = false;
  std::string startError_;
  std::shared_ptr<audio::TPlayback> playback_;
  std::shared_ptr<audio::TVoice> voice_;
  const TALAudioOut* voiceOutput_ = nullptr;  // the output whose plans hold voice_
};

}  // namespace platform
