// bench-alert: the sender of tools/bench-alert-decoding, a program of type 24 on the message link
// (the module's player-state receiver). It waits until the link lists the sound module, then
//
//   bench-alert --alert A [--loop E]... [--gap-ms G]
//
// starts each ambient entry E as a loop (0x8054 E 0), and G ms later (default 50) asks for alert
// entry A once on the first main-speaker player (0x803E A 1). It prints "busy MS" once the module
// has reported that player busy and "end MS" once it has reported it idle again, each the time
// from the alert's request; then it ends. It gives up, with status 1, when the alert has not
// ended two minutes after its request.
//
// Everything runs on the main thread.
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../latency/ModuleListed.h"
#include "../latency/Monotonic.h"
#include "Lines.h"
#include "link/MsgDLL.h"
#include "sound/SoundMessages.h"

namespace {

struct TOptions {
  int32_t alert = -1;
  std::vector<int32_t> loops;
  int gapMs = 50;
};

bool parse(const QStringList& args, TOptions& options) {
  for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
    bool ok = false;
    const int value = args[i + 1].toInt(&ok);
    if (!ok) return false;
    if (args[i] == "--alert") options.alert = value;
    else if (args[i] == "--loop") options.loops.push_back(value);
    else if (args[i] == "--gap-ms") options.gapMs = value;
    else return false;
  }
  return args.size() % 2 == 1 && options.alert >= 0 && options.gapMs >= 0;
}

int64_t alertSentNs = 0;
bool busy = false;

void received(int32_t msg, int32_t wparam, int32_t lparam) {
  if (msg != MSG_SOUND_STATE || wparam != kFWCplayerState || alertSentNs == 0) return;
  const std::string since = Ms(MonotonicNs() - alertSentNs);
  if (lparam == 1 && !busy) {
    busy = true;
    PrintLine("busy " + since);
  } else if (lparam == 0 && busy) {
    PrintLine("end " + since);
    QCoreApplication::quit();
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  TOptions options;
  if (!parse(QCoreApplication::arguments(), options)) {
    std::fputs("usage: bench-alert --alert A [--loop E]... [--gap-ms G]\n", stderr);
    return 2;
  }
  MsgInit(&app, kPlayerStateInstr, received, nullptr, nullptr, nullptr, nullptr);
  QTimer listed;
  QObject::connect(&listed, &QTimer::timeout, [&] {
    if (!ModuleListed()) return;
    listed.stop();
    for (const int32_t loop : options.loops) SendInstrMsg(kSoundInstr, MSG_SOUND_AMBIENT, loop, 0);
    QTimer::singleShot(options.gapMs, Qt::PreciseTimer, &app, [&] {
      alertSentNs = MonotonicNs();
      SendInstrMsg(kSoundInstr, MSG_SOUND_FWC, options.alert, 1);
      QTimer::singleShot(120000, &app, [] { QCoreApplication::exit(1); });
    });
  });
  listed.start(20);
  const int result = QCoreApplication::exec();
  MsgStop(nullptr);
  return result;
}
