#pragma once
// The audio layer's bookkeeping, all on the main thread: the outputs that exist, the wake-up
// through which the audio threads bring their progress events and their going idle to the
// main thread (an eventfd watched by a QSocketNotifier), and what follows a change of the
// components.
namespace platform {
class TALAudioOut;
}

namespace platform::audio {

// Every enabled output renders, from its next buffer on, what its components now say.
void ReplanAll();

// Delivers the progress events that the outputs have queued, each output's in their order,
// then lets the devices of the outputs that went idle stop asking for samples.
void DeliverProgress();

// Moves every output whose device was lost to a silent clock, and frees what the audio threads
// have handed back (the plans they replaced, and the sounds that only those held), so that a
// stopped sound's samples go within a check also from an output that stays idle.
void CheckDevices();

// Opens the device of every enabled output that has none (its opening was deferred).
void OpenDeferred();

// For TALAudioOut's constructor and destructor. The first output sets the wake-up up (with
// its Qt notifier and the device check, when the Qt application exists), the last one frees
// it. Gives the descriptor that the output's audio thread writes to wake the main thread.
int RegisterOutput(TALAudioOut& output);
void UnregisterOutput(TALAudioOut& output);

}  // namespace platform::audio
