#pragma once
// The chains of the two main-speaker players: what FWCplayer plays when its sound ends (the next
// word of a number, or a request held while it was busy), the pull-up message after a traffic
// message on TCASplayer, and the players' busy and idle reports. The finish callbacks and the
// handlers of WM_FWC_APPEND and WM_TCAS_APPEND are TForm1's (MainWindow.h) and live in
// MainSpeakerChains.cpp. The decoder sets the state below; everything runs on the main thread.
#include <chrono>
#include <cstdint>
#include <functional>

class TSoundPlayer;

// A stop request with LParam 1 armed the append: a request held while FWCplayer is busy plays
// when its sound ends.
extern bool FWCappend;
// The held request: a table index or a number code, and its loop flag.
extern int32_t FWCpendingSound;
extern bool FWCpendingLoop;
// Whether a request was held since the append was armed; without one the append plays nothing.
extern bool FWCpendingHeld;
// Play the pull-up message when TCASplayer's sound ends.
extern bool TCASappendPullUp;

// A stop request of MSG_SOUND_FWC arms (true) or disarms the append. Arming a disarmed append,
// or disarming, forgets what was held.
void ArmFWCappend(bool arm);

// Holds a request while FWCplayer is busy, replacing any held before.
void HoldFWCrequest(int32_t sound, bool loop);

// Builds the callout of a number code and plays its first word on player.
void StartNumberCallout(TSoundPlayer& player, int32_t code);

// Plays the next word of FWCqueue on player once and removes it from the queue; a player that
// is busy ignores the word, which is removed all the same.
void PlayNextCalloutPart(TSoundPlayer& player);

// Sends MSG_SOUND_STATE about one main-speaker player (kFWCplayerState or kTCASplayerState).
void ReportPlayerState(int32_t player, bool busy);

// Test seam: the pause before a held request plays. The default holds the main thread.
using TAppendPause = std::function<void(std::chrono::milliseconds)>;
TAppendPause SetAppendPauseForTest(TAppendPause pause);
