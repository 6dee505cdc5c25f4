#pragma once
// A UDP server: a socket bound to one port on every local IPv4 address, and a listener thread
// that hands each datagram that arrives to the read event.
// Activate and Deactivate are called on one thread (the main thread); the read event runs on
// the listener thread, one datagram at a time, and must not touch the caller's objects without
// synchronisation. An exception it throws ends the handling of that datagram only. The owner
// frees the server, which deactivates it first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>

#include "FileDescriptor.h"

namespace platform {

class TUdpServer {
 public:
  // The largest datagram received whole; the rest of a longer one is cut off.
  static constexpr size_t BufferSize = 32768;

  using TReadEvent = std::function<void(std::span<const uint8_t> data)>;

  explicit TUdpServer(TReadEvent onRead);
  ~TUdpServer();
  TUdpServer(const TUdpServer&) = delete;
  TUdpServer& operator=(const TUdpServer&) = delete;

  // Binds port and starts listening. Throws std::runtime_error when the port cannot be bound
  // (in use by another socket, or not permitted); the server then stays inactive.
  void Activate(uint16_t port);
  // Stops the listener thread, then closes the socket. Does nothing when inactive.
  void Deactivate();
  bool Active() const { return socket_.valid(); }

 private:
  void listen();

  TReadEvent onRead_;
  TFileDescriptor socket_;
  TFileDescriptor stop_;  // an eventfd that wakes the listener to end
  std::thread listener_;
};

}  // namespace platform
