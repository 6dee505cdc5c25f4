// suite-peer: a program of the suite on the message link, for tests and trials by hand.
//
//   suite-peer --type T [--msg TO NUMBER WPARAM LPARAM | --text TO HEADER TEXT] [--seconds S]
//
// Runs the link as instrument type T (1 makes it the suite's server) and prints one line for
// every message that it receives: "msg NUMBER WPARAM LPARAM" or "text HEADER TEXT", numbers in
// decimal, texts in UTF-8. With --msg or --text it sends one message to the programs of type TO
// as soon as the program list names one ("sent ..." then). Numbers may be given as 0x... too;
// the text goes out in Latin-1. It stops on SIGINT, SIGTERM or SIGHUP, or after S seconds.
// Its first line is "ready T", once the link has started.
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>

#include "link/MsgDLL.h"
#include "platform/SignalClose.h"

namespace {

struct TOptions {
  int32_t type = 0;
  std::optional<int32_t> to;
  bool text = false;
  int32_t number = 0;
  int32_t wparam = 0;
  int32_t lparam = 0;
  QByteArray txt;
  int seconds = 0;
};

void printLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void printMsg(int32_t msg, int32_t wparam, int32_t lparam) {
  printLine("msg " + std::to_string(msg) + " " + std::to_string(wparam) + " " +
            std::to_string(lparam));
}

void printText(int32_t hdr, const QString& text) {
  printLine("text " + std::to_string(hdr) + " " + text.toStdString());
}

bool toNumber(const QString& text, int32_t& value) {
  bool ok = false;
  const qlonglong number = text.toLongLong(&ok, 0);
  value = static_cast<int32_t>(number);
  return ok && number >= INT32_MIN && number <= UINT32_MAX;
}

bool parse(const QStringList& args, TOptions& options) {
  bool typed = false;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& option = args[i];
    const qsizetype left = args.size() - i - 1;
    int32_t to = 0;
    if (option == "--type" && left >= 1) {
      typed = toNumber(args[++i], options.type);
    } else if (option == "--seconds" && left >= 1) {
      bool ok = false;
      options.seconds = args[++i].toInt(&ok);
      if (!ok || options.seconds < 0) return false;
    } else if (option == "--msg" && left >= 4) {
      if (!toNumber(args[i + 1], to) || !toNumber(args[i + 2], options.number) ||
          !toNumber(args[i + 3], options.wparam) || !toNumber(args[i + 4], options.lparam))
        return false;
      options.to = to;
      i += 4;
    } else if (option == "--text" && left >= 3) {
      if (!toNumber(args[i + 1], to) || !toNumber(args[i + 2], options.number)) return false;
      options.to = to;
      options.text = true;
      options.txt = args[i + 3].toLatin1();
      i += 3;
    } else {
      return false;
    }
  }
  return typed;
}

// True once the message has gone out: it waits until the list names a program of its type.
bool sendWhenListed(const TOptions& options) {
  aTIP_PORT recipients;
  try {
    appev->GetInstrAddresses(*options.to, recipients);
  } catch (const std::exception&) {
    return false;
  }
  if (recipients.empty()) return false;
  const std::string to = " to " + std::to_string(*options.to);
  if (options.text) {
    SendInstrText(*options.to, options.number, options.txt.constData());
    printLine("sent text " + std::to_string(options.number) + to);
  } else {
    SendInstrMsg(*options.to, options.number, options.wparam, options.lparam);
    printLine("sent msg " + std::to_string(options.number) + " " + std::to_string(options.wparam) +
              " " + std::to_string(options.lparam) + to);
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  TOptions options;
  if (!parse(QCoreApplication::arguments(), options)) {
    std::fputs(
        "usage: suite-peer --type T [--msg TO NUMBER WPARAM LPARAM | --text TO HEADER TEXT] "
        "[--seconds S]\n",
        stderr);
    return 2;
  }
  platform::InstallCloseSignals([] { QCoreApplication::quit(); });
  MsgInit(&app, options.type, printMsg, printText, nullptr, nullptr, nullptr);
  printLine("ready " + std::to_string(options.type));

  QTimer sender;
  QObject::connect(&sender, &QTimer::timeout, [&] {
    if (sendWhenListed(options)) sender.stop();
  });
  if (options.to) sender.start(20);
  if (options.seconds > 0) QTimer::singleShot(options.seconds * 1000, &app, &QCoreApplication::quit);
  const int result = QCoreApplication::exec();
  MsgStop(&app);
  return result;
}
