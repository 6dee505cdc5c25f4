// libFuzzer target: arbitrary bytes into the link's read handler (as a server and as another
// program), with the messages it posts delivered through the hook, and arbitrary messages with
// arbitrary copies straight into the hook. Decoders read everything they are handed and
// sometimes throw.
//
// Input: byte 0 chooses the path (bit 0: the server link; bit 1: straight to the hook; bit 2:
// the link is stopped); with bit 1 byte 1 chooses the message number and the rest is its copy,
// otherwise the rest is the datagram.
#include <QCoreApplication>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "LinkTestAccess.h"
#include "platform/ApplicationEvents.h"
#include "platform/ApplicationWindow.h"
#include "platform/Message.h"
#include "platform/SharedMemory.h"

namespace {

volatile uint32_t sink;

uint32_t sum(std::initializer_list<int32_t> values) {
  uint32_t total = 0;
  for (int32_t v : values) total += static_cast<uint32_t>(v);
  return total;
}

void decodeMsg(int32_t msg, int32_t wparam, int32_t lparam) {
  sink = sum({msg, wparam, lparam});
  if (sink % 7 == 0) throw std::runtime_error("decoder failure");
}
void decodeText(int32_t hdr, const QString& text) {
  uint32_t total = sum({hdr});
  for (QChar c : text) total += c.unicode();
  sink = total;
}
void decodeDble(int32_t msg, int32_t wparam, double lparam) {
  sink = sum({msg, wparam}) + (lparam > 0 ? 1u : 0u);
}
void decodeVariable(int32_t hdr, int32_t wparam, const uint8_t* data, int32_t len) {
  uint32_t total = sum({hdr, wparam});
  for (int32_t i = 0; i < len; ++i) total += data[i];
  sink = total;
}

void removeList() { platform::TSharedMemory::Remove(kIPlistName); }

struct TFixture {
  TFixture() : app(argc, argv) {
    setenv("VORN_IPC_TAG", ("_linkfuzz_" + std::to_string(getpid())).c_str(), 1);
    removeList();
    std::atexit(removeList);
    for (TappevClass* link : {&server, &client}) {
      TappevClassTestAccess::SetDecoders(*link, decodeMsg, decodeText, decodeDble, decodeVariable);
    }
    TappevClassTestAccess::Prepare(server, INSTR_SERVER, platform::ApplicationWindow());
    TappevClassTestAccess::Prepare(client, 13, platform::ApplicationWindow());
  }

  // Starts the list again once the server has filled it, so that appending goes on being tried.
  void restartWhenFull() {
    if (TappevClassTestAccess::Appended(server) < kIPlistEntries - 1) return;
    TappevClassTestAccess::RestartAppends(server);
    for (int i = 1; i < kIPlistEntries; ++i) ClearEntry(*TappevClassTestAccess::List(server), i);
  }

  int argc = 1;
  char name[10] = "link_fuzz";
  char* argv[2] = {name, nullptr};
  QCoreApplication app;
  TappevClass server;
  TappevClass client;
  TappevClass* current = &client;
  platform::TApplicationEvents hook{&app, [this](platform::TMessage& Msg, bool& Handled) {
                                      current->AppEventsMessage(Msg, Handled);
                                    }};
};

uint32_t numberOf(uint8_t selector) {
  if (selector < 64) return MSG_TEXT;
  if (selector < 128) return MSG_DBLE;
  if (selector < 192) return MSG_VARIABLE;
  return 0x7FF0u + (selector - 192u) * 3u;  // across both ends of the suite's range
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFixture& fixture = *new TFixture;  // lives as long as the process
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::span<const uint8_t> rest(data + 1, size - 1);
  fixture.current = (mode & 1) != 0 ? &fixture.server : &fixture.client;
  MsgStopped = (mode & 4) != 0;
  if ((mode & 2) != 0 && !rest.empty()) {
    platform::TMessage message(numberOf(rest[0]), 0, 0, {rest.begin() + 1, rest.end()});
    bool handled = false;
    fixture.current->AppEventsMessage(message, handled);
  } else {
    fixture.current->UDPserverUDPRead(rest);
    QCoreApplication::sendPostedEvents();
  }
  fixture.restartWhenFull();
  return 0;
}
