// bench-burst: the sender of tools/bench-decode-burst, a program of type 24 on the message link
// (the module's player-state receiver). It waits until the link lists the sound module, then
//
//   bench-burst --pairs N --entry E --alert A --gap-ms G
//
// starts and stops ambient entry E as a loop N times (0x8054 E 0, then 0x8054 10000000 0), one
// message every G ms, and after half the pairs asks for alert entry A on the first
// main-speaker player (0x803E A 1). It prints "burst MS" once the last stop has gone out, the
// time the burst took, and "alert MS" once the module has reported that player busy, the time
// from the request; then it ends. It gives up, with status 1, when no report has come ten
// seconds after the burst.
//
// Everything runs on the main thread.
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <string>

#include "../latency/ModuleListed.h"
#include "../latency/Monotonic.h"
#include "Lines.h"
#include "link/MsgDLL.h"
#include "sound/SoundMessages.h"

namespace {

struct TOptions {
  int pairs = 0;
  int32_t entry = -1;
  int32_t alert = -1;
  int gapMs = -1;
};

bool parse(const QStringList& args, TOptions& options) {
  for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
    bool ok = false;
    const int value = args[i + 1].toInt(&ok);
    if (!ok) return false;
    if (args[i] == "--pairs") options.pairs = value;
    else if (args[i] == "--entry") options.entry = value;
    else if (args[i] == "--alert") options.alert = value;
    else if (args[i] == "--gap-ms") options.gapMs = value;
    else return false;
  }
  return args.size() % 2 == 1 && options.pairs > 0 && options.entry >= 0 && options.alert >= 0 && options.gapMs >= 0;
}

int64_t alertSentNs = 0;
bool alertReported = false;
bool burstSent = false;

void received(int32_t msg, int32_t wparam, int32_t lparam) {
  if (msg != MSG_SOUND_STATE || wparam != kFWCplayerState || lparam != 1 || alertSentNs == 0 || alertReported) return;
  PrintLine("alert " + Ms(MonotonicNs() - alertSentNs));
  alertReported = true;
  if (burstSent) QCoreApplication::quit();
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  TOptions options;
  if (!parse(QCoreApplication::arguments(), options)) {
    std::fputs("usage: bench-burst --pairs N --entry E --alert A --gap-ms G\n", stderr);
    return 2;
  }
  MsgInit(&app, kPlayerStateInstr, received, nullptr, nullptr, nullptr, nullptr);
  int sent = 0;  // messages of the burst, starts and stops
  int64_t startNs = 0;
  QTimer burst;
  QObject::connect(&burst, &QTimer::timeout, [&] {
    if (sent == 0) {
      if (!ModuleListed()) return;
      burst.setInterval(options.gapMs);
      startNs = MonotonicNs();
    }
    if (sent == options.pairs) {  // half the pairs have gone out
      alertSentNs = MonotonicNs();
      SendInstrMsg(kSoundInstr, MSG_SOUND_FWC, options.alert, 1);
    }
    SendInstrMsg(kSoundInstr, MSG_SOUND_AMBIENT, sent % 2 == 0 ? options.entry : SND_STOP, 0);
    if (++sent < 2 * options.pairs) return;
    burst.stop();
    PrintLine("burst " + Ms(MonotonicNs() - startNs));
    burstSent = true;
    if (alertReported) return QCoreApplication::quit();
    QTimer::singleShot(10000, &app, [] { QCoreApplication::exit(1); });
  });
  burst.start(20);
  const int result = QCoreApplication::exec();
  MsgStop(nullptr);
  return result;
}
