/*
 * Drives the sound module's message decoder through the CommandsTest fixture. Each test calls
 * decode with a message number and its two parameters, then compares take() against an expected
 * timeline of plays, Busy and Idle reports and setting effects. take() hands over only what was
 * recorded since its previous call. Two parameter tables cover the FWC, TCAS and ambient commands
 * and the setting command. The other tests advance the manual clock with step() or runToEnd() to
 * see what follows once a sound ends, and read the shared flags and the playSounds table directly.
 */
#include <gtest/gtest.h>

#include "CommandsFixture.h"

namespace {

// One command on a fresh window: what it plays and reports at once.
struct TCommandCase {
  // Used both by PrintTo and by the instantiation's name generator, so each entry must be unique
  // and made only of letters, digits and underscores, as gtest requires of parameter names.
  const char* name;
  int32_t msg;
  int32_t wparam;
  int32_t lparam;
  TTimeline expected;
  int32_t disabled = -1;  // an entry whose Play is cleared first
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const TCommandCase& c, std::ostream* out) { *out << c.name; }

class DecoderCommands : public CommandsTest, public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(DecoderCommands, PlayAndReportAsTheCommandAsks) {
  const TCommandCase& c = GetParam();
  // The default of -1 leaves the table untouched. FwcDisabled clears kSingleChime, so the same
  // request that loops in FwcLoopsWithLParam0 plays nothing there.
  if (c.disabled >= 0) playSounds[c.disabled].Play = false;
  decode(c.msg, c.wparam, c.lparam);
  EXPECT_EQ(take(), c.expected);
  // Only a case that expects nothing also checks the players and the ambient list. This shows that
  // a rejected command started nothing the timeline could have missed.
  if (c.expected.empty()) {
    EXPECT_FALSE(form->FWCplayer->IsPlaying());
    EXPECT_FALSE(form->TCASplayer->IsPlaying());
    EXPECT_TRUE(ambientSounds.empty());
  }
  // Holds for every case: negative, out-of-range and unhandled codes must be dropped without
  // recording an error.
  EXPECT_TRUE(errors.empty());
}

// For FWC, a wparam from -1000 down to -1400 is a number code speaking the number 1000 below zero,
// so -1000 speaks 0 and -1400 speaks 400. Entry 11 is the word for 20 (see NumberCalloutsTest),
// and clearing it does not stop the callout. The unhandled message numbers at the end must produce
// nothing. Ambient slots are named after the entry number.
const TCommandCase kCommandCases[] = {
    {"FwcLoopsWithLParam0", MSG_SOUND_FWC, kSingleChime, 0,
     {Plays("FWC", "SingleChime.wav", "looped", kMain), Busy(0)}},
    {"FwcPlaysOnceOtherwise", MSG_SOUND_FWC, kSingleChime, 3,
     {Plays("FWC", "SingleChime.wav", "once", kMain), Busy(0)}},
    {"FwcNumber0", MSG_SOUND_FWC, -1000, 0, {Plays("FWC", "1.wav", "once", kMain), Busy(0)}},
    {"FwcNumber400", MSG_SOUND_FWC, -1400, 0, {Plays("FWC", "400.wav", "once", kMain), Busy(0)}},
    {"FwcNumberIgnoresDisabledParts", MSG_SOUND_FWC, -1020, 0, {Plays("FWC", "20.wav", "once", kMain), Busy(0)}, 11},
    {"FwcMinus999", MSG_SOUND_FWC, -999, 0, {}},
    {"FwcMinus1401", MSG_SOUND_FWC, -1401, 0, {}},
    {"FwcMinus2", MSG_SOUND_FWC, -2, 0, {}},
    {"FwcDisabled", MSG_SOUND_FWC, kSingleChime, 0, {}, kSingleChime},
    {"FwcPastTheTable", MSG_SOUND_FWC, kSoundTableLength, 0, {}},
    {"FwcNone", MSG_SOUND_FWC, SND_NONE, 1, {}},
    {"TcasPlaysOnceWithLParam0", MSG_SOUND_TCAS, kTraffic, 0,
     {Plays("TCAS", "traffic traffic.wav", "once", kMain), Busy(1)}},
    {"TcasPlaysDisabledEntries", MSG_SOUND_TCAS, kTraffic, 1,
     {Plays("TCAS", "traffic traffic.wav", "once", kMain), Busy(1)}, kTraffic},
    {"TcasNone", MSG_SOUND_TCAS, SND_NONE, 1, {}},
    {"TcasNegative", MSG_SOUND_TCAS, -2, 0, {}},
    {"TcasPastTheTable", MSG_SOUND_TCAS, kSoundTableLength, 0, {}},
    {"TcasNumberCode", MSG_SOUND_TCAS, -1000, 0, {}},
    {"AmbientLoopsOnItsOutput", MSG_SOUND_AMBIENT, kRelay, 0,
     {Plays("ambient 68", "Relay.wav", "looped", "ambient cockpit")}},
    {"AmbientLParam2OnANewSlotPlaysOnce", MSG_SOUND_AMBIENT, 112, 2,
     {Plays("ambient 112", "crash.wav", "once", "ambient exterior")}},
    {"AmbientEntry71LoopsWhateverLParam", MSG_SOUND_AMBIENT, 71, 1,
     {Plays("ambient 71", "Aircond.wav", "looped", "ambient cockpit")}},
    {"AmbientDisabled", MSG_SOUND_AMBIENT, kRelay, 0, {}, kRelay},
    {"AmbientNone", MSG_SOUND_AMBIENT, SND_NONE, 0, {}},
    {"AmbientNegative", MSG_SOUND_AMBIENT, -5, 0, {}},
    {"AmbientPastTheTable", MSG_SOUND_AMBIENT, kSoundTableLength, 0, {}},
    {"AmbientStopWithoutSlots", MSG_SOUND_AMBIENT, SND_STOP, 0, {}},
    {"Ignored0x8040", 0x8040, kSingleChime, 0, {}},
    {"Ignored0x8042", 0x8042, kSingleChime, 0, {}},
    {"Ignored0x8045", 0x8045, kSingleChime, 0, {}},
    {"Ignored0x8048", 0x8048, kSingleChime, 0, {}},
    {"Ignored0x8052", 0x8052, kSingleChime, 0, {}},
};

// Appends each case's name to the test name, e.g.
// Table/DecoderCommands.PlayAndReportAsTheCommandAsks/FwcNone.
INSTANTIATE_TEST_SUITE_P(Table, DecoderCommands, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every setting message sets serverSeen (see DecoderSettings), so the flag check shows that none
// of these numbers is taken as a setting. The list also covers numbers absent from the parameter
// table.
TEST_F(CommandsTest, IgnoredNumbersTouchNoFlag) {
  for (int32_t msg : {0x8040, 0x8041, 0x8042, 0x8045, 0x8046, 0x8048, 0x8052, 0x8056, 0x800B})
    decode(msg, 2000, 1);
  EXPECT_FALSE(serverSeen || hideRequested || quitRequested);
  EXPECT_TRUE(playSounds[0].Play);
  EXPECT_TRUE(take().empty());
}

// The second request arrives while Cricket plays and is not armed, so it is discarded yet still
// answered with Busy(0).
TEST_F(CommandsTest, FwcRequestWhileBusyIsDroppedButReportedBusy) {
  decode(MSG_SOUND_FWC, kCricket, 1);
  decode(MSG_SOUND_FWC, kSingleChime, 1);
  EXPECT_EQ(take(), (TTimeline{Plays("FWC", "Cricket.wav", "once", kMain), Busy(0), Busy(0)}));
  runToEnd();
  EXPECT_EQ(take(), TTimeline{Idle(0)});  // the dropped chime never plays
}

TEST_F(CommandsTest, FwcRequestWhileBusyAndArmedIsHeldAndPlaysAfterTheSound) {
  // While idle, SND_STOP with lparam 1 only arms FWCappend and records nothing.
  decode(MSG_SOUND_FWC, SND_STOP, 1);
  decode(MSG_SOUND_FWC, kCricket, 1);
  decode(MSG_SOUND_FWC, kSingleChime, 0);
  EXPECT_EQ(take(), (TTimeline{Plays("FWC", "Cricket.wav", "once", kMain), Busy(0), Busy(0)}));
  EXPECT_TRUE(FWCappend);
  runToEnd();
  // When Cricket ends, the held chime follows a kAppendPaused, looped because its request carried
  // lparam 0. Playing it consumes the hold, so FWCappend drops.
  EXPECT_EQ(take(), (TTimeline{kAppendPaused, Plays("FWC", "SingleChime.wav", "looped", kMain)}));
  EXPECT_FALSE(FWCappend);
  decode(MSG_SOUND_FWC, SND_STOP, 0);
  runToEnd();
  EXPECT_EQ(take(), TTimeline{Idle(0)});
}

// Both SND_STOP and SND_NONE end a looping FWC sound. Only lparam 1 arms the append; 0 and 2 leave
// it unarmed.
TEST_F(CommandsTest, FwcStopEndsALoopAndArmsTheAppendOnlyWithLParam1) {
  struct Case {
    int32_t stop;
    int32_t lparam;
    bool armed;
  };
  for (const Case c : {Case{SND_STOP, 0, false}, Case{SND_STOP, 1, true}, Case{SND_NONE, 0, false},
                       Case{SND_NONE, 1, true}, Case{SND_STOP, 2, false}}) {
    SCOPED_TRACE(std::to_string(c.stop) + "/" + std::to_string(c.lparam));
    // Preset to the opposite of the expected value, so the check below proves that the stop
    // request wrote the flag.
    FWCappend = !c.armed;
    decode(MSG_SOUND_FWC, kCricket, 0);
    decode(MSG_SOUND_FWC, c.stop, c.lparam);
    EXPECT_EQ(FWCappend, c.armed);
    EXPECT_EQ(take(), (TTimeline{Plays("FWC", "Cricket.wav", "looped", kMain), Busy(0)}));
    step();  // a loop ends at its next progress event
    EXPECT_FALSE(form->FWCplayer->IsPlaying());
    runToEnd();
    // Armed with nothing held, the append plays nothing and the chain ends as after any sound.
    EXPECT_EQ(take(), TTimeline{Idle(0)});
    EXPECT_FALSE(FWCappend);
  }
}

// SND_NONE leaves doStop false, while SND_STOP sets it even with lparam 1.
TEST_F(CommandsTest, TcasStopEndsOnlyOnStopAndNoneDoesNothing) {
  decode(MSG_SOUND_TCAS, kTraffic, 0);
  decode(MSG_SOUND_TCAS, SND_NONE, 0);
  EXPECT_FALSE(form->TCASplayer->doStop);
  decode(MSG_SOUND_TCAS, SND_STOP, 1);
  EXPECT_TRUE(form->TCASplayer->doStop);
  EXPECT_EQ(take(), (TTimeline{Plays("TCAS", "traffic traffic.wav", "once", kMain), Busy(1)}));
  runToEnd();  // a sound played once plays to its end, and no pull-up follows
  EXPECT_EQ(take(), TTimeline{Idle(1)});
}

// A TCAS request made while traffic plays is not played itself, but its lparam of 1 sets
// TCASappendPullUp. When traffic ends, pull up.wav follows before Idle(1).
TEST_F(CommandsTest, TcasRequestWhileBusyIsDroppedButArmsThePullUp) {
  decode(MSG_SOUND_TCAS, kTraffic, 0);
  decode(MSG_SOUND_TCAS, 40, 1);
  EXPECT_TRUE(TCASappendPullUp);
  runToEnd();
  EXPECT_EQ(take(), (TTimeline{Plays("TCAS", "traffic traffic.wav", "once", kMain), Busy(1), Busy(1),
                               Plays("TCAS", "pull up.wav", "once", kMain), Idle(1)}));
}

// A setting with its effects on the table and what it runs beyond the table.
struct TSettingCase {
  const char* name;
  int32_t wparam;
  int32_t lparam;
  TTimeline expected;
  // Defaults describe entry 5 left as built, so a case that rejects its code needs no overrides.
  int32_t volume = 100;  // of entry 5 afterwards
  bool play = true;
  bool mute = false;
};

void PrintTo(const TSettingCase& c, std::ostream* out) { *out << c.name; }

class DecoderSettings : public CommandsTest, public ::testing::WithParamInterface<TSettingCase> {};

// serverSeen is expected for every row, including Below, Above and Negative. Receiving any setting
// marks the server as seen, whether or not its code is in range.
TEST_P(DecoderSettings, ApplyToTheEntryAndReportItsRow) {
  const TSettingCase& c = GetParam();
  decode(MSG_SOUND_SETTING, c.wparam, c.lparam);
  QCoreApplication::sendPostedEvents();  // the queued save
  EXPECT_TRUE(serverSeen);
  EXPECT_EQ(take(), c.expected);
  EXPECT_EQ(*playSounds[5].volume, c.volume);
  EXPECT_EQ(playSounds[5].Play, c.play);
  EXPECT_EQ(*playSounds[5].mute, c.mute);
}

// The wparam values run 1000+i for volume, 2000+i for Play and 3000+i for mute, with i from 0 to
// kSoundTableLength-1. The row reported is i+1, so 1005 gives "sound list 6". Volume is stored as
// sent (250 is not capped). An lparam of 0 or 2 disables and 1 enables. Only Play and mute changes
// repaint the grid, and a mute is not saved. 159 asks for the whole list, but only with
// kSoundListRequestCode.
const TSettingCase kSettingCases[] = {
    {"ListRequest", 159, kSoundListRequestCode, {"sound list -1"}},
    {"ListWithoutTheCode", 159, 0, {}},
    {"ListWithAnotherCode", 159, kSoundListRequestCode + 1, {}},
    {"Volume", 1005, 40, {"options refreshed", "sound list 6", "settings saved"}, 40},
    {"VolumeAsSent", 1005, 250, {"options refreshed", "sound list 6", "settings saved"}, 250},
    {"Disable", 2005, 0, {"options refreshed", "grid repainted", "sound list 6", "settings saved"}, 100, false},
    {"LParam2Disables", 2005, 2, {"options refreshed", "grid repainted", "sound list 6", "settings saved"}, 100, false},
    {"Enable", 2005, 1, {"options refreshed", "grid repainted", "sound list 6", "settings saved"}},
    {"MuteIsNotSaved", 3005, 1, {"options refreshed", "grid repainted", "sound list 6"}, 100, true, true},
    {"VolumePastTheTable", 1200, 40, {}},
    {"PlayPastTheTable", 2000 + kSoundTableLength, 0, {}},
    {"MutePastTheTable", 3999, 1, {}},
    {"Below", 999, 1, {}},
    {"Above", 4000, 1, {}},
    {"Negative", -1, 1, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, DecoderSettings, ::testing::ValuesIn(kSettingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 1000+kSoundTableLength-1 reaches the last entry, reported as row 115, and 3000 reaches the
// first. The volume's save is queued, so "settings saved" lands after the mute's reports once
// posted events run.
TEST_F(CommandsTest, SettingsReachTheLastEntryOnly) {
  decode(MSG_SOUND_SETTING, 1000 + kSoundTableLength - 1, 7);
  EXPECT_EQ(*playSounds.back().volume, 7);
  decode(MSG_SOUND_SETTING, 3000, 1);
  EXPECT_TRUE(*playSounds.front().mute);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(take(), (TTimeline{"options refreshed", "sound list 115", "options refreshed", "grid repainted",
                               "sound list 1", "settings saved"}));
}

// A volume of 50 gives the playing channel a coefficient of 0.5, and a mute gives 0.0. step() runs
// before each check so the player can apply the new level.
TEST_F(CommandsTest, AVolumeSettingReachesAPlayingSound) {
  decode(MSG_SOUND_FWC, kCricket, 0);
  decode(MSG_SOUND_SETTING, 1000 + kCricket, 50);
  step();
  EXPECT_DOUBLE_EQ(form->FWCplayer->MixerChan->Coefficient(), 0.5);
  decode(MSG_SOUND_SETTING, 3000 + kCricket, 1);
  step();
  EXPECT_DOUBLE_EQ(form->FWCplayer->MixerChan->Coefficient(), 0.0);
}

// Hide, show and quit neither mark the server as seen nor record anything in the timeline.
TEST_F(CommandsTest, HideShowAndQuitSetTheWindowsFlags) {
  decode(MSG_SOUND_HIDE, 0, 0);
  EXPECT_TRUE(hideRequested);
  EXPECT_FALSE(form->isVisible());
  decode(MSG_SOUND_SHOW, 0, 0);
  EXPECT_FALSE(hideRequested);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(quitRequested);
  decode(MSG_SOUND_QUIT, 0, 0);
  EXPECT_TRUE(quitRequested);
  EXPECT_TRUE(form->isVisible());  // the window's timer closes it, not the decoder
  EXPECT_FALSE(serverSeen);
  EXPECT_TRUE(take().empty());
}

}  // namespace
