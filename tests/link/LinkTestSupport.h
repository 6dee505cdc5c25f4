#pragma once
// Helpers of the link's tests: a private IPC tag, a UDP socket on the loopback address standing
// in for a program of the suite, a receiver that keeps posted messages, and access to a link's
// inner state. Main thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/MsgDLL.h"
#include "platform/FileDescriptor.h"
#include "platform/IpcNames.h"
#include "platform/Message.h"
#include "platform/SharedMemory.h"
#include "platform/UdpServer.h"

// Friend of the link: what tests and the fuzz target need to see or set without a network.
class TappevClassTestAccess {
 public:
  static int32_t Port(const TappevClass& link) { return link.UDPserver_port; }
  static bool Listening(const TappevClass& link) {
    return link.UDPserver != nullptr && link.UDPserver->Active();
  }
  static TIPlist* List(const TappevClass& link) { return link.pIPlist.load(); }
  // Makes a link that has not started into a program of type that posts to receiver and (when
  // mapped) has the program list mapped, without claiming a port.
  static void Prepare(TappevClass& link, int32_t type, QObject* receiver, bool mapped = true) {
    link.TypeInstr = type;
    link.LocAppHandle = receiver;
    if (mapped) link.mapList();
  }
  static void SetDecoders(TappevClass& link, pmsgDataDecode msg, pmsgTextDecode text,
                          pmsgDbleDecode dble, pmsgVariableDecode variable) {
    link.msgDecode = msg;
    link.txtDecode = text;
    link.DbleDecode = dble;
    link.VariableDecode = variable;
  }
  static int32_t Appended(const TappevClass& link) { return link.iapp; }
  // As a new server start would: appending begins again at entry 1.
  static void RestartAppends(TappevClass& link) { link.iapp = 0; }
};

// Sets VORN_IPC_TAG to a value of this test's own; at the end removes the program list and the
// lock files made under it.
class TIpcTagScope {
 public:
  explicit TIpcTagScope(const std::string& name) : tag_("_" + name + "_" + std::to_string(getpid())) {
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
