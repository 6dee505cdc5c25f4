// bench-trigger: the latency bench's sender, a program of type 20 on the message link. It waits
// until the link lists the sound module (type 13), then either
//
//   bench-trigger --send NUMBER WPARAM LPARAM [NUMBER WPARAM LPARAM...]
//     sends these numbered messages to the module and ends; or
//   bench-trigger --events N --entry E --loop L --floor-port P --paplay SINK FILE
//     triggers N tones each way, in rounds of the four ways in a shuffled order, 400 to 520 ms
//     apart (after a paplay or a loop, from its end): "module" sends the play command of entry E
//     once to the first main-speaker player (0x803E, E, 1), the main speakers idle; "busy" loops
//     entry L on that player (0x803E, L, 0), sends entry E to the other main-speaker player
//     200 ms later (0x8053, E, 0), and stops the loop 200 ms after that; "floor" sends a datagram
//     to port P of 127.0.0.1 (bench-floor); "paplay" starts `paplay -d SINK FILE`. A line
//     "WAY NS" for each tone, stamped with the monotonic clock right before the send; "done" once
//     the last paplay and the last loop have ended.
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

#include "ModuleListed.h"
#include "Monotonic.h"
#include "link/MsgDLL.h"
#include "sound/SoundMessages.h"

extern char** environ;

namespace {

constexpr int32_t kOwnType = 20;
constexpr int kGapMs = 400;
// Long enough for the loop to play steadily before the tone, and for the tone to end before
// the loop does.
constexpr int kLoopLeadMs = 200;
constexpr int kLoopTailMs = 200;

enum TWay { kModule, kFloor, kPaplay, kBusy, kWays };

struct TMessage {
  int32_t number, wparam, lparam;
};

struct TOptions {
  std::vector<TMessage> send;
  int events = 0;
  int32_t entry = 0;
  int32_t loop = -1;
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
      "       bench-trigger --events N --entry E --loop L --floor-port P --paplay SINK FILE\n",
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
    } else if (option == "--loop" && left >= 1) {
      ok = toNumber(args[++i], options.loop);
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
  const bool events = options.events > 0 && options.loop >= 0 && options.floorPort > 0 && !options.file.empty();
  if (options.send.empty() == events) return options;
  return std::nullopt;
}

void printLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The four ways to sound the tone, each stamped right before it leaves this program.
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
    if (way != kBusy) return sound(way);
    SendInstrMsg(kSoundInstr, MSG_SOUND_FWC, options_.loop, 0);
    looping_ = true;
    QTimer::singleShot(kLoopLeadMs, Qt::PreciseTimer, [this] {
      sound(kBusy);
      QTimer::singleShot(kLoopTailMs, Qt::PreciseTimer, [this] {
        SendInstrMsg(kSoundInstr, MSG_SOUND_FWC, SND_STOP, 0);
        looping_ = false;
      });
    });
  }

  // A paplay ends once its tone has played, a busy tone once its loop is stopped: until then
  // the next tone would overlap it, or find the main speakers busy.
  bool Ended() {
    if (looping_ || (paplay_ > 0 && waitpid(paplay_, nullptr, WNOHANG) == 0)) return false;
    paplay_ = 0;
    return true;
  }

 private:
  void sound(int way) {
    static const char* const names[] = {"module", "floor", "paplay", "busy"};
    const int64_t at = MonotonicNs();
    switch (way) {
      case kModule: SendInstrMsg(kSoundInstr, MSG_SOUND_FWC, options_.entry, 1); break;
      case kFloor: sendto(socket_, "p", 1, 0, reinterpret_cast<const sockaddr*>(&floor_), sizeof floor_); break;
      case kPaplay: startPaplay(); break;
      default: SendInstrMsg(kSoundInstr, MSG_SOUND_TCAS, options_.entry, 0); break;
    }
    printLine(std::string(names[way]) + " " + std::to_string(at));
  }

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
  bool looping_ = false;
};

// Fires the events one after another on single-shot timers, then quits.
class TSchedule {
 public:
  TSchedule(int rounds, TWays& ways) : ways_(ways) {
    for (int i = 0; i < rounds; ++i) {
      std::array<int, kWays> round{kModule, kFloor, kPaplay, kBusy};
      std::shuffle(round.begin(), round.end(), random_);
      order_.insert(order_.end(), round.begin(), round.end());
    }
  }

  void Next() {
    if (!ways_.Ended()) {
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
    if (!ModuleListed()) return;
    listed.stop();
    if (options.events > 0) {
      schedule.emplace(options.events, ways);
      return schedule->Next();
    }
    for (const TMessage& message : options.send) SendInstrMsg(kSoundInstr, message.number, message.wparam, message.lparam);
    printLine("sent " + std::to_string(options.send.size()));
    QCoreApplication::quit();
  });
  listed.start(20);
  const int result = QCoreApplication::exec();
  MsgStop(nullptr);
  return result;
}
