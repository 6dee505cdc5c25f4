#pragma once
// One sound channel of the module: a wave player of its own feeding a channel of its own in
// the mixer of one output. It plays one table entry at a time, once or in a loop, keeps the
// entry's volume and mute applied while it plays, and calls its owner's finish callback with
// its ID when the sound has ended. It never queues and never interrupts: a play request while
// busy is ignored, and a deferred stop ends only a looping sound. A player on the main speakers
// plays alerts: its long files decode ahead of the ambient players' (TALWavePlayer::SetUrgent).
//
// Main thread only: every member, the progress handler and the finish callback. The owner
// frees the player before the main window's TSoundOutputs; the mixer channel it added stays
// in the mixer, silent, as the players are freed only at shutdown.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

#include "SoundTable.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/WavePlayer.h"

using TNotifySPfinish = std::function<void(uint32_t playerID)>;

// Players created so far in the process; the latest player's ID.
extern uint32_t playerCount;

class TSoundPlayer {
 public:
  // Create: a new idle player on the mixer of SoundGroup, taken from SoundOutputs. Throws
  // std::invalid_argument for sgDefault (no mixer) and std::logic_error without SoundOutputs;
  // neither takes an ID.
  TSoundPlayer(TNotifySPfinish cOnfinish, TSoundGroup SoundGroup);
  // Destroy: stops the wave player and unlinks it; no finish callback follows.
  virtual ~TSoundPlayer();
  TSoundPlayer(const TSoundPlayer&) = delete;
  TSoundPlayer& operator=(const TSoundPlayer&) = delete;

  // Plays sound (its fname, volume and mute cells) once or, with loop, without end. Does
  // nothing while playing. A sound that cannot start (its file cannot be opened, decoded or
  // converted, or memory runs out, found at once or when a long file's decoding ends) is
  // reported and then ends like a sound without samples: the player stays busy until the main
  // thread's event loop next turns, where it becomes idle and the finish callback runs, so that
  // every owner's finish path takes it on. A file that keeps failing in the same way is
  // reported once, and again only after it has played.
  void play(const TplaySound& sound, bool loop);
  // forceStop false: a deferred stop (a looping sound ends at its next progress event, or, while
  // its file still decodes, at the next turn of the event loop, its decoding cancelled; a
  // sound played once plays to its end). True: stops at once, with no callback and no further
  // progress events ever.
  void stop(bool forceStop);
  bool IsPlaying() const { return cplaying; }

  // The wave player's progress handler.
  void WavePlayerProgress(platform::TALWavePlayer* Sender, int64_t StartSample, int64_t EndSample,
                          int64_t CurrentSample);

  std::unique_ptr<platform::TALWavePlayer> WavPlayer;
  platform::TALAudioMixer* Mixer = nullptr;
  platform::TALAudioMixerChannelItem* MixerChan = nullptr;
  TNotifySPfinish Onfinish;
  uint32_t playerID = 0;
  int32_t* fVolume = nullptr;
  bool* fmute = nullptr;
  bool doStop = false;

 private:
  void failed(const std::string& file, const std::string& text);
  void endLater();
  void endSound();

  bool cplaying = false;
  // A sound that never played (its start failed, or a loop stopped while decoding) waits for
  // the event loop to end; the object carries that wait and drops it when the player is freed.
  bool endPending_ = false;
  std::unique_ptr<QObject> endLater_;
  // A progress event came since the last play: its file has played.
  bool playedSinceStart_ = false;
};
