#pragma once
// Helpers of the link's tests: a private IPC tag, a UDP socket on the loopback address standing
// in for a program of the suite, a receiver that keeps posted messages, and access to a link's
// inner state. Main thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LinkTestAccess.h"
#include "link/MsgDLL.h"
#include "platform/FileDescriptor.h"
#include "platform/IpcNames.h"
#include "platform/Message.h"
#include "platform/SharedMemory.h"

// Decoders that write what they were handed into decoded, one line a call; the numbered one
// throws instead while failingCalls is above 0 (counting down).
inline std::vector<std::string> decoded;
inline int failingCalls = 0;

inline void RecordMsg(int32_t msg, int32_t wparam, int32_t lparam) {
  if (failingCalls > 0) {
    --failingCalls;
    throw std::runtime_error("decoder failure");
  }
  decoded.push_back("msg " + std::to_string(msg) + " " + std::to_string(wparam) + " " +
                    std::to_string(lparam));
}
inline void RecordText(int32_t hdr, const QString& text) {
  decoded.push_back("text " + std::to_string(hdr) + " " + text.toStdString());
}
inline void RecordDble(int32_t msg, int32_t wparam, double lparam) {
  decoded.push_back("dble " + std::to_string(msg) + " " + std::to_string(wparam) + " " +
                    std::to_string(lparam));
}
inline void RecordVariable(int32_t hdr, int32_t wparam, const uint8_t* data, int32_t len) {
  std::string line = "block " + std::to_string(hdr) + " " + std::to_string(wparam) + " " +
                     std::to_string(len) + ":";
  for (int32_t i = 0; i < len; ++i) line += " " + std::to_string(data[i]);
  decoded.push_back(line);
}

// Runs the event loop until condition holds; false when it still does not after 5 seconds,
// which only a failing test reaches.
inline bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Sets VORN_IPC_TAG to a value of this test's own; at the end removes the program list and the
// lock files made under it.
class TIpcTagScope {
 public:
  TIpcTagScope() : tag_("_" + testName() + "_" + std::to_string(getpid())) {
    setenv("VORN_IPC_TAG", tag_.c_str(), 1);
    platform::TSharedMemory::Remove(kIPlistName);
  }
  ~TIpcTagScope() {
    platform::TSharedMemory::Remove(kIPlistName);
    std::error_code ec;
    for (const auto& file : std::filesystem::directory_iterator(platform::RuntimeDir(), ec))
      if (file.path().filename().string().ends_with(tag_ + ".lock")) std::filesystem::remove(file, ec);
    unsetenv("VORN_IPC_TAG");
  }
  TIpcTagScope(const TIpcTagScope&) = delete;
  TIpcTagScope& operator=(const TIpcTagScope&) = delete;

  const std::string& tag() const { return tag_; }

 private:
  // A parameterized test's name holds a "/", which may not stand in a file name.
  static std::string testName() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
  }

  std::string tag_;
};

inline int32_t Loopback() { return IPFromOctets(127, 0, 0, 1); }

// A UDP socket on 127.0.0.1 and a port that the system chose.
class TLoopbackSocket {
 public:
  TLoopbackSocket() : socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address = at(0);
    bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  uint16_t Port() const { return port_; }

  void SendTo(uint16_t port, std::span<const uint8_t> bytes) const {
    const sockaddr_in address = at(port);
    sendto(socket_.get(), bytes.data(), bytes.size(), 0,
           reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }

  // The next datagram; none when nothing arrives within the time-out, which only a failing
  // test reaches.
  std::optional<std::vector<uint8_t>> Receive(int timeoutMs = 5000) const {
    pollfd fd{socket_.get(), POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) != 1) return std::nullopt;
    std::vector<uint8_t> bytes(65536);
    const ssize_t received = recv(socket_.get(), bytes.data(), bytes.size(), 0);
    if (received < 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(received));
    return bytes;
  }

  // Whether nothing arrived that was sent before this call: on the loopback datagrams to one
  // socket queue up in sending order, so a marker sent now must come next.
  bool NothingMore() const {
    const std::vector<uint8_t> marker{0xEE, 0xFF};
    SendTo(port_, marker);
    return Receive() == marker;
  }

 private:
  static sockaddr_in at(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
  }

  platform::TFileDescriptor socket_;
  uint16_t port_ = 0;
};

// A receiver that keeps every message posted to it.
class TMessageCatcher : public QObject {
 public:
  struct TCaught {
    uint32_t Msg;
    int32_t WParam;
    int32_t LParam;
    std::vector<uint8_t> Data;
    bool operator==(const TCaught&) const = default;
  };

  // Delivers what waits for this receiver and gives everything caught since the last call.
  std::vector<TCaught> Take() {
    QCoreApplication::sendPostedEvents(this, platform::TMessage::EventType());
    return std::exchange(caught_, {});
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != platform::TMessage::EventType()) return QObject::event(event);
    const auto* message = static_cast<const platform::TMessage*>(event);
    caught_.push_back({message->Msg, message->WParam, message->LParam, message->Data});
    return true;
  }

 private:
  std::vector<TCaught> caught_;
};
