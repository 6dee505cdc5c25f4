// bench-trigger: the latency bench's sender, a program of type 20 on the message link. It waits
// until the link lists the sound module (type 13), then either
//
//   bench-trigger --send NUMBER WPARAM LPARAM [NUMBER WPARAM LPARAM...]
//     sends these numbered messages to the module and ends; or
//   bench-trigger --events N --entry E --floor-port P --paplay SINK FILE
//     triggers N tones each way, in rounds of the three ways in a shuffled order, 400 to 520 ms
//     apart (after a paplay, from its end): "module" sends the play command of entry E once
//     (0x803E, E, 1), "floor" sends a datagram to port P of 127.0.0.1 (bench-floor), "paplay"
//     starts `paplay -d SINK FILE`. A line "WAY NS" for each, stamped with the monotonic clock
//     right before the send; "done" once the last paplay has ended.
//
// Everything runs on the main thread.
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Monotonic.h"
#include "link/MsgDLL.h"

extern char** environ;

namespace {

constexpr int32_t kModuleType = 13;
constexpr int32_t kOwnType = 20;
constexpr int32_t kPlayOnMainSpeakers = 0x803E;
constexpr int kGapMs = 400;

struct TMessage {
  int32_t number, wparam, lparam;
};

struct TOptions {
  std::vector<TMessage> send;
  int events = 0;
  int32_t entry = 0;
  int floorPort = 0;
  std::string sink, file;
};

bool toNumber(const QString& text, int32_t& value) {
  bool ok = false;
  value = static_cast<int32_t>(text.toLongLong(&ok, 0));
  return ok;
}

int usage() {
  std::fputs(
      "usage: bench-trigger --send NUMBER WPARAM LPARAM [NUMBER WPARAM LPARAM...]\n"
      "       bench-trigger --events N --entry E --floor-port P --paplay SINK FILE\n",
      stderr);
  return 2;
}

std::optional<TOptions> parse(const QStringList& args) {
  TOptions options;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& option = args[i];
    const qsizetype left = args.size() - i - 1;
    bool ok = true;
    if (option == "--send") {
      for (; i + 3 < args.size() && !args[i + 1].startsWith("--"); i += 3) {
        TMessage message{};
        ok = ok && toNumber(args[i + 1], message.number) && toNumber(args[i + 2], message.wparam) &&
             toNumber(args[i + 3], message.lparam);
        options.send.push_back(message);
      }
    } else if (option == "--events" && left >= 1) {
      options.events = args[++i].toInt(&ok);
    } else if (option == "--entry" && left >= 1) {
      ok = toNumber(args[++i], options.entry);
    } else if (option == "--floor-port" && left >= 1) {
      options.floorPort = args[++i].toInt(&ok);
    } else if (option == "--paplay" && left >= 2) {
      options.sink = args[++i].toStdString();
      options.file = args[++i].toStdString();
    } else {
      return std::nullopt;
    }
    if (!ok) return std::nullopt;
  }
  const bool events = options.events > 0 && options.floorPort > 0 && !options.file.empty();
  if (options.send.empty() == events) return options;
  return std::nullopt;
}

void printLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The three ways to sound the tone, each stamped right before it leaves this program.
class TWays {
 public:
  explicit TWays(const TOptions& options) : options_(options), socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    floor_.sin_family = AF_INET;
    floor_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    floor_.sin_port = htons(static_cast<uint16_t>(options.floorPort));
  }
  ~TWays() { close(socket_); }
  TWays(const TWays&) = delete;
  TWays& operator=(const TWays&) = delete;

  void Fire(int way) {
    static const char* const names[] = {"module", "floor", "paplay"};
    const int64_t at = MonotonicNs();
    switch (way) {
      case 0: SendInstrMsg(kModuleType, kPlayOnMainSpeakers, options_.entry, 1); break;
      case 1: sendto(socket_, "p", 1, 0, reinterpret_cast<const sockaddr*>(&floor_), sizeof floor_); break;
      default: startPaplay(); break;
    }
    printLine(std::string(names[way]) + " " + std::to_string(at));
  }

  // A paplay ends once its tone has played: until then the next tone would overlap it.
  bool PaplayEnded() {
    if (paplay_ > 0 && waitpid(paplay_, nullptr, WNOHANG) == 0) return false;
    paplay_ = 0;
    return true;
  }

 private:
  void startPaplay() {
    std::string program = "paplay", device = "-d";
    char* argv[] = {program.data(), device.data(), options_.sink.data(), options_.file.data(), nullptr};
    if (posix_spawnp(&paplay_, argv[0], nullptr, nullptr, argv, environ) != 0) {
      paplay_ = 0;
      printLine("paplay cannot start");
    }
  }

  TOptions options_;
  int socket_;
  sockaddr_in floor_{};
  pid_t paplay_ = 0;
};

// Fires the events one after another on single-shot timers, then quits.
class TSchedule {
 public:
  TSchedule(int rounds, TWays& ways) : ways_(ways) {
    for (int i = 0; i < rounds; ++i) {
      std::array<int, 3> round{0, 1, 2};
      std::shuffle(round.begin(), round.end(), random_);
      order_.insert(order_.end(), round.begin(), round.end());
    }
  }

  void Next() {
    if (!ways_.PaplayEnded()) {
      QTimer::singleShot(5, Qt::PreciseTimer, [this] { Next(); });
    } else if (next_ == order_.size()) {
      printLine("done");
      QCoreApplication::quit();
    } else {
      QTimer::singleShot(gap_(random_), Qt::PreciseTimer, [this] {
        ways_.Fire(order_[next_++]);
        Next();
      });
    }
  }

 private:
  TWays& ways_;
  std::mt19937 random_{11};  // the same order and gaps in every run
  std::uniform_int_distribution<int> gap_{kGapMs, kGapMs * 13 / 10};
  std::vector<int> order_;
  size_t next_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const std::optional<TOptions> parsed = parse(QCoreApplication::arguments());
  if (!parsed) return usage();
  const TOptions& options = *parsed;
  MsgInit(&app, kOwnType, [](int32_t, int32_t, int32_t) {}, nullptr, nullptr, nullptr, nullptr);
  TWays ways(options);
  std::optional<TSchedule> schedule;
  QTimer listed;
  QObject::connect(&listed, &QTimer::timeout, [&] {
    aTIP_PORT module;
    try {
      appev->GetInstrAddresses(kModuleType, module);
    } catch (const std::exception&) {
      return;  // the program list is not there yet
    }
    if (module.empty()) return;
    listed.stop();
    if (options.events > 0) {
      schedule.emplace(options.events, ways);
      return schedule->Next();
    }
    for (const TMessage& message : options.send) SendInstrMsg(kModuleType, message.number, message.wparam, message.lparam);
    printLine("sent " + std::to_string(options.send.size()));
    QCoreApplication::quit();
  });
  listed.start(20);
  const int result = QCoreApplication::exec();
  MsgStop(nullptr);
  return result;
}
