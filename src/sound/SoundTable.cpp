/*
 * Builds the global sound table once, giving each entry a full path under the Sounds folder, an
 * output group and its own volume and mute cells. kTable supplies the file and group of the first
 * kSoundTableLength entries in index order. kCabinFiles adds the cabin announcements from the
 * Selvora subfolder, but only when the first of them exists. The two presence flags are set by
 * file checks before the table is sized, and SoundName turns an entry's path back into a bare file
 * name.
 */
#include "SoundTable.h"

#include <deque>

#include "platform/FileExists.h"
#include "platform/ProgramDir.h"

std::vector<TplaySound> playSounds;
bool cabinSoundsPresent = false;
bool bellPresent = false;

namespace {

// One row of kTable: a file name relative to the Sounds folder, and the group whose output plays
// it.
struct TTableRow {
  const char* file;
  TSoundGroup group;
};

// A row's place here is the sound's index in playSounds, which is how commands name sounds.
// Inserting or reordering rows shifts every later sound and invalidates kBellEntry.
constexpr TTableRow kTable[kSoundTableLength] = {
    {"2500.wav", sgMainSKR},
    {"2000.wav", sgMainSKR},
    {"1000.wav", sgMainSKR},
    {"500.wav", sgMainSKR},
    {"400.wav", sgMainSKR},
    {"300.wav", sgMainSKR},
    {"200.wav", sgMainSKR},
    {"100.wav", sgMainSKR},
    {"50.wav", sgMainSKR},
    {"40.wav", sgMainSKR},
    {"30.wav", sgMainSKR},
    {"20.wav", sgMainSKR},
    {"10.wav", sgMainSKR},
    {"5.wav", sgMainSKR},
    {"hundred above.wav", sgMainSKR},
    {"minimum.wav", sgMainSKR},
    {"retard.wav", sgMainSKR},
    {"stall.wav", sgMainSKR},
    {"speed.wav", sgMainSKR},
    {"Windshear.wav", sgMainSKR},
    {"priority left.wav", sgMainSKR},
    {"priority right.wav", sgMainSKR},
    {"DualInput.wav", sgMainSKR},
    {"SingleChime.wav", sgMainSKR},
    {"CRC.wav", sgMainSKR},
    {"cavalry charge.wav", sgMainSKR},
    {"TripleClick.wav", sgMainSKR},
    {"Cricket.wav", sgMainSKR},
    {"Buzzer.wav", sgMainSKR},
    {"BuzzerH.wav", sgMainSKR},
    {"Cchord.wav", sgMainSKR},
    {"sink rate.wav", sgMainSKR},
    {"pull up.wav", sgMainSKR},
    {"terrain.wav", sgMainSKR},
    {"dont sink.wav", sgMainSKR},
    {"too low gear.wav", sgMainSKR},
    {"too low terrain.wav", sgMainSKR},
    {"too low flaps.wav", sgMainSKR},
    {"glideslope.wav", sgMainSKR},
    {"traffic traffic.wav", sgMainSKR},
    {"climb climb.wav", sgMainSKR},
    {"descend descend.wav", sgMainSKR},
    {"clear of conflict.wav", sgMainSKR},
    {"terrain ahead.wav", sgMainSKR},
    {"seatbelt.wav", sgAmbientCabin},
    {"nosmoking.wav", sgAmbientCabin},
    {"climb crossing climb.wav", sgMainSKR},
    {"climb climb now.wav", sgMainSKR},
    {"descend crossing descend.wav", sgMainSKR},
    {"descend descend now.wav", sgMainSKR},
    {"increase climb increase climb.wav", sgMainSKR},
    {"increase descent increase descent.wav", sgMainSKR},
    {"leveloff leveloff.wav", sgMainSKR},
    {"maintain VS crossing maintain.wav", sgMainSKR},
    {"maintain VS maintain.wav", sgMainSKR},
    {"monitor VS.wav", sgMainSKR},
    {"CVRtest.wav", sgMainSKR},
    {"GPWS test.wav", sgMainSKR},
    {"GPWS test2.wav", sgMainSKR},
    {"obstacle ahead.wav", sgMainSKR},
    {"10retard.wav", sgMainSKR},
    {"20retard.wav", sgMainSKR},
    {"PTU.wav", sgMainSKR},
    {"OuterMarker.wav", sgMainSKR},
    {"MiddleMarker.wav", sgMainSKR},
    {"InnerMarker.wav", sgMainSKR},
    {"STALL_CRICKET.wav", sgMainSKR},
    {"EVAC.wav", sgAmbientCKPT},
    {"Relay.wav", sgAmbientCKPT},
    {"Avionics.wav", sgAmbientCKPT},
    {"Elec.wav", sgAmbientCKPT},
    {"Aircond.wav", sgAmbientCKPT},
    {"APconnect.wav", sgAmbientCKPT},
    {"bell.wav", sgAmbientCKPT},
    {"pitch.wav", sgMainSKR},
    {"V1.wav", sgMainSKR},
    {"1.wav", sgMainSKR},
    {"2.wav", sgMainSKR},
    {"3.wav", sgMainSKR},
    {"4.wav", sgMainSKR},
    {"6.wav", sgMainSKR},
    {"7.wav", sgMainSKR},
    {"8.wav", sgMainSKR},
    {"9.wav", sgMainSKR},
    {"11.wav", sgMainSKR},
    {"12.wav", sgMainSKR},
    {"13.wav", sgMainSKR},
    {"14.wav", sgMainSKR},
    {"15.wav", sgMainSKR},
    {"16.wav", sgMainSKR},
    {"17.wav", sgMainSKR},
    {"18.wav", sgMainSKR},
    {"19.wav", sgMainSKR},
    {"60.wav", sgMainSKR},
    {"70.wav", sgMainSKR},
    {"80.wav", sgMainSKR},
    {"90.wav", sgMainSKR},
    {"100and.wav", sgMainSKR},
    {"25 00.wav", sgMainSKR},
    {"stuckPTT.wav", sgMainSKR},
    {"cabin_chime.wav", sgAmbientCabin},
    {"Gear.wav", sgAmbientExterior},
    {"Gear Door.wav", sgAmbientExterior},
    {"retard retard.wav", sgMainSKR},
    {"brake.wav", sgMainSKR},
    {"flare.wav", sgMainSKR},
    {"keep max reverse.wav", sgMainSKR},
    {"set max reverse.wav", sgMainSKR},
    {"standby.wav", sgMainSKR},
    {"stop rudder input.wav", sgMainSKR},
    {"rwy too short.wav", sgMainSKR},
    {"ring.wav", sgMainSKR},
    {"crash.wav", sgAmbientExterior},
    {"scrape.wav", sgAmbientExterior},
    {"EXTERNAL HORN.wav", sgAmbientExterior},
};

// Six files, one for each index from kSoundTableLength to kCabinSoundTableLength - 1 (115 to 120).
// The first of them also decides whether the cabin set is present at all.
constexpr const char* kCabinFiles[kCabinSoundTableLength - kSoundTableLength] = {
    "consigne.wav", "takeoff.wav", "landing.wav", "arrival.wav", "welcome.wav", "turbulence.wav",
};

// The index of the bell.wav row in kTable; it must move with that row if rows are inserted before
// it.
constexpr int kBellEntry = 73;

// Cells are never freed: players and copies of entries point at them for the program's life.
// A deque never moves what it holds, so the pointers stay valid as cells are added.
std::deque<int32_t> volumeCells;
std::deque<bool> muteCells;

}  // namespace

// The trailing separator lets InitSoundTable append each file name directly to the result.
std::string SoundsFolder() { return platform::ProgramDir() + "/Sounds/"; }

void InitSoundTable() {
  const std::string folder = SoundsFolder();
  const std::string cabinFolder = folder + "Selvora/";
  // Only the first cabin file is checked; when it exists, the other five get entries without being
  // checked.
  cabinSoundsPresent = platform::FileExists(cabinFolder + kCabinFiles[0]);
  bellPresent = platform::FileExists(folder + "bell.wav");

  // assign replaces every entry, but the cells appended below remain in the deques. A second call
  // therefore leaves the first call's cells alive for any copies still pointing at them.
  playSounds.assign(cabinSoundsPresent ? kCabinSoundTableLength : kSoundTableLength, {});
  for (size_t i = 0; i < playSounds.size(); ++i) {
    TplaySound& entry = playSounds[i];
    // emplace_back returns a reference to the new element, and the deque never moves it; each
    // entry starts at volume 100 and unmuted.
    entry.volume = &volumeCells.emplace_back(100);
    entry.mute = &muteCells.emplace_back(false);
    if (i < kSoundTableLength) {
      entry.fname = folder + kTable[i].file;
      entry.SoundGroup = kTable[i].group;
    } else {
      // For example, i = 117 takes kCabinFiles[2], landing.wav, from the Selvora subfolder, in
      // group sgAmbientCabin.
      entry.fname = cabinFolder + kCabinFiles[i - kSoundTableLength];
      entry.SoundGroup = sgAmbientCabin;
    }
  }
  // Without bell.wav the entry keeps its index but its path is the folder alone, so SoundName
  // gives it an empty name.
  if (!bellPresent) playSounds[kBellEntry].fname = folder;
}

std::string SoundName(const TplaySound& entry) {
  // Only '/' is searched for. A path ending in Selvora/welcome.wav gives welcome.wav, a path
  // without '/' is returned whole, and a path ending in '/' gives an empty string.
  const size_t slash = entry.fname.rfind('/');
  return slash == std::string::npos ? entry.fname : entry.fname.substr(slash + 1);
}
