/*
 * Keeps one player slot per ambient table entry and runs the step-by-step sounds on those players.
 * A request finds or appends its slot, and StartAmbientRequest plays the first sound. Each finish
 * of the slot's player calls AmbientSoundFinish, which moves iSequence on and posts
 * WM_AMBIENT_STEP with the player's ID. GPWStestCabinChimes then finds the slot by that ID and
 * plays the step that iSequence points at. The chimes count iSequence down from the requested
 * number, and the GPWS tests count it up to their last step.
 */
#include "AmbientSounds.h"

#include <span>

#include "link/MsgDLL.h"
#include "platform/Message.h"
#include "sound/MainWindow.h"
#include "sound/SoundMessages.h"
#include "sound/SoundTable.h"

// Indexes into this vector are the slot numbers that the functions below take; it is only appended
// to here, so an index stays valid.
std::vector<tambientsound> ambientSounds;

namespace {

constexpr int32_t kGPWStestEntry = 57;
constexpr int32_t kSecondTestEntry = 58;
constexpr int32_t kCabinChimeEntry = 100;
constexpr int32_t kLoopOnlyEntries[] = {71, 101, 102};

struct TSequenceStep {
  int32_t entry;
  bool reported;  // MSG_GPWS_TEST goes out right after the step is played
};

// Steps played through WM_AMBIENT_STEP; the command plays the step before the first.
struct TSequence {
  int32_t startStep;
  int32_t firstEntry;
  std::span<const TSequenceStep> steps;

  // One past the first value, startStep; iSequence runs from startStep up to this value, for
  // kGPWStest from 1 to 4.
  int32_t lastStep() const { return startStep + static_cast<int32_t>(steps.size()); }
  const TSequenceStep* step(int32_t iSequence) const {
    // startStep stands for the command's own first entry, so the first played step is startStep +
    // 1; for kGPWStest, iSequence 2 gives k 0, entry 32, which is reported.
    const int32_t k = iSequence - startStep - 1;
    return k >= 0 && k < static_cast<int32_t>(steps.size()) ? &steps[k] : nullptr;
  }
};

constexpr TSequenceStep kGPWStestSteps[] = {{32, true}, {43, false}, {32, false}};
constexpr TSequenceStep kSecondTestSteps[] = {
    {32, false}, {33, false}, {32, false}, {34, false}, {34, false}, {36, false}, {35, false},
    {37, false}, {36, false}, {38, false}, {36, false}, {43, false}, {43, false}, {43, false},
    {32, false}, {59, false}, {59, false}, {59, false}, {32, true},
};
// Plays 38, then 32 (reported), 43 and 32; the finish at step 4 reports a second time through
// AmbientSoundFinish.
constexpr TSequence kGPWStest{1, 38, kGPWStestSteps};
// Runs from step 5 to step 24, and only its last step reports; its final finish reports nothing,
// since that branch checks for kGPWStestEntry only.
constexpr TSequence kSecondTest{5, 31, kSecondTestSteps};
constexpr TSequenceStep kChime{kCabinChimeEntry, false};

// Slots whose player was freed are skipped, so once the players are freed every ID gives -1.
int slotOfPlayer(uint32_t playerID) {
  for (size_t i = 0; i < ambientSounds.size(); ++i)
    if (ambientSounds[i].player && ambientSounds[i].player->playerID == playerID) return static_cast<int>(i);
  return -1;
}

const TSequence* sequenceOf(int32_t sound) {
  switch (sound) {
    case kGPWStestEntry:
      return &kGPWStest;
    case kSecondTestEntry:
      return &kSecondTest;
    default:
      return nullptr;
  }
}

// The chime slot always repeats kChime; other slots get the step their iSequence points at, or
// null outside a sequence or past its end.
const TSequenceStep* stepOf(const tambientsound& slot) {
  if (slot.Sound == kCabinChimeEntry) return &kChime;
  const TSequence* sequence = sequenceOf(slot.Sound);
  return sequence != nullptr ? sequence->step(slot.iSequence) : nullptr;
}

void reportGPWStest() { SendInstrMsg(kServerInstr, MSG_GPWS_TEST, 0, 1); }

void startSequence(int slot, const TSequence& sequence) {
  ambientSounds[slot].iSequence = sequence.startStep;
  PlayAmbientStep(sequence.firstEntry, slot);
}

bool loopsOnly(int32_t sound) {
  for (int32_t entry : kLoopOnlyEntries)
    if (entry == sound) return true;
  return false;
}

}  // namespace

int AmbientSlotOf(int32_t sound) {
  for (size_t i = 0; i < ambientSounds.size(); ++i)
    if (ambientSounds[i].Sound == sound) return static_cast<int>(i);
  return -1;
}

int ObtainAmbientSlot(int32_t sound) {
  const int existing = AmbientSlotOf(sound);
  if (existing >= 0) return existing;
  TForm1* form = Form1;
  // The finish callback keeps the form that was current when the slot was made, and the player
  // takes the entry's sound group.
  auto player = std::make_unique<TSoundPlayer>(
      [form](uint32_t playerID) { form->AmbientSoundFinish(playerID); }, playSounds[sound].SoundGroup);
  ambientSounds.push_back({std::move(player), sound, 0});
  return static_cast<int>(ambientSounds.size()) - 1;
}

void StartAmbientRequest(int slot, int32_t lparam) {
  const int32_t sound = ambientSounds[slot].Sound;
  if (const TSequence* sequence = sequenceOf(sound)) {
    startSequence(slot, *sequence);
  } else if (sound == kCabinChimeEntry) {
    // iSequence counts the chimes still to play: lparam 3 plays the chime, then two more as
    // AmbientSoundFinish counts down to 1; 0 or 1 plays it once.
    ambientSounds[slot].iSequence = lparam;
    PlayAmbientStep(kCabinChimeEntry, slot);
  } else {
    ambientSounds[slot].player->play(playSounds[sound], loopsOnly(sound) || lparam == 0);
  }
}

void PlayAmbientStep(int32_t sound, int32_t slot) { ambientSounds[slot].player->play(playSounds[sound], false); }

void FreeAmbientPlayers() {
  for (tambientsound& slot : ambientSounds) slot.player.reset();
}

// After the close query the slots hold no players, so a late finish or a step still queued finds
// no slot and does nothing.

void TForm1::AmbientSoundFinish(uint32_t playerID) {
  const int found = slotOfPlayer(playerID);
  if (found < 0) return;
  tambientsound& slot = ambientSounds[found];
  // The message carries the player's ID rather than the slot index, and its handler looks the slot
  // up again.
  const auto postStep = [&] { platform::PostMessage(this, WM_AMBIENT_STEP, static_cast<int32_t>(playerID), 0); };
  const TSequence* sequence = sequenceOf(slot.Sound);
  // This is checked before the sequence branch; the chime entry has no TSequence, so sequenceOf
  // gives null for it.
  if (slot.Sound == kCabinChimeEntry && slot.iSequence > 1) {
    --slot.iSequence;
    postStep();
  } else if (sequence != nullptr && slot.iSequence < sequence->lastStep()) {
    ++slot.iSequence;
    postStep();
  } else if (slot.Sound == kGPWStestEntry) {
    reportGPWStest();
  }
}

void TForm1::GPWStestCabinChimes(const platform::TMessage& Message) {
  const int slot = slotOfPlayer(static_cast<uint32_t>(Message.WParam));
  if (slot < 0) return;
  const TSequenceStep* step = stepOf(ambientSounds[slot]);
  // Nothing plays for a slot past its last step or one whose entry runs no steps.
  if (step == nullptr) return;
  PlayAmbientStep(step->entry, slot);
  if (step->reported) reportGPWStest();
}
