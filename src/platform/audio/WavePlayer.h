#pragma once
// The wave player: plays one sound file, once or in a loop, into the mixer channel that its
// OutputPin feeds, and reports its progress block by block.
//
// Main thread: every member, and OnProgress and OnFailure are called there. The player keeps
// its file decoded in the format of the output it feeds, as that output's plans last gave it
// (the file's own while it feeds none); a long file is decoded on the worker thread
// (WaveDecoding.h), a short one at once. The audio thread of the output it feeds only reads the
// decoded samples. The player's owner frees it; destroying it stops it and removes its link.
//
// Enabled is the running state: Start sets it, Stop clears it.
// - Start (Enabled := true) opens FileName and plays it from its beginning. When the file
//   cannot be opened, or its header refuses it (TSoundFile, WaveData.h), or it would be too
//   large in its output's format, or it is decoded at once and that fails, it throws
//   std::runtime_error naming the file, and the player stays stopped. Start on a running
//   player changes nothing. Enabled with an empty FileName plays nothing.
// - A file decoded on a worker leaves the player Decoding: enabled, its WaveFormat read from
//   the header, silent and without events until the decoded samples arrive through the event
//   loop; it then plays from its beginning. An Urgent player's decodings go ahead of the others'
//   (see WaveDecoding.h): its owner plays alerts on it. A file whose header gives no length is
//   always decoded on the worker, which reads it to its end first, and fails there when it goes
//   on beyond 20 minutes. When that decoding fails (or the output, its format
//   changed meanwhile, cannot convert its result), the player stops and OnFailure gets the
//   error, which names the file (without a handler, the error reporter shows it). A start or
//   a stop while it decodes cancels that decoding: the newest request is the one that counts.
// - An output that replans later (its device opened with another format) and cannot convert
//   the running file leaves it silent there and reports that.
// - Stop (Enabled := false) ends the playback and closes the file: a decoding is cancelled and
//   its result dropped, WaveFormat is all zeros, and no progress event of that playback is
//   delivered any more, not even one already queued.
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
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Pins.h"
#include "WaveData.h"

namespace platform {

class TALAudioOut;
class TALWavePlayer;

namespace audio {
struct TPlayback;
class TWaveDecoding;
struct TProgressEvent;
class TVoice;
// The audio layer's own access to players (main thread): the voice that feeds output's mixer
// in that format (null when the player plays nothing; the player remembers the output and its
// format, into which its next start decodes), and the delivery of a queued event.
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
using TLPFailureEvent = std::function<void(TALWavePlayer* Sender, const std::string& Error)>;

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
  void SetUrgent(bool urgent) { urgent_ = urgent; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  void Start() { SetEnabled(true); }
  void Stop() { SetEnabled(false); }
  TWaveFormat WaveFormat() const { return format_; }
  // Enabled, and its file still decoding on a worker.
  bool Decoding() const { return decoding_ != nullptr; }

  TLPProgressEvent OnProgress;
  TLPFailureEvent OnFailure;
  TOWSourcePin OutputPin{*this};

 private:
  friend std::shared_ptr<audio::TVoice> audio::VoiceOf(TALWavePlayer& player, const TALAudioOut& output, int rate,
                                                       int channels);
  friend void audio::DispatchProgress(const audio::TProgressEvent& event);

  void start();
  // The format of the output the player feeds, as that output's plans last gave it; none while
  // it feeds no output that has planned it.
  std::optional<audio::TSoundFormat> outputFormat() const;
  bool feeds(const TALAudioOut& output) const;
  std::shared_ptr<const audio::TSampleBuffer> converted(const std::shared_ptr<const audio::TSampleBuffer>& kept,
                                                        audio::TSoundFormat format) const;
  void keep(std::shared_ptr<const audio::TSampleBuffer> decoded);
  void decoded(std::shared_ptr<const audio::TSampleBuffer> decoded, int64_t fileFrames, std::exception_ptr error);
  void close();
  void stopFailed();

  std::string fileName_;
  bool loop_ = false;
  bool restartOnNewFile_ = false;
  bool paused_ = false;
  bool urgent_ = false;
  bool enabled_ = false;
  TWaveFormat format_;
  int64_t fileFrames_ = 0;
  // From Start on, the file is decoding on the worker, or decoded: one of the two at a time.
  std::unique_ptr<audio::TWaveDecoding> decoding_;
  std::shared_ptr<audio::TPlayback> playback_;
  // The output whose plan took the player last, and the format it mixes in; voice_ feeds it.
  const TALAudioOut* plannedOutput_ = nullptr;
  audio::TSoundFormat plannedFormat_;
  std::shared_ptr<audio::TVoice> voice_;
};

}  // namespace platform
