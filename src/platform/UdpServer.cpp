#include "UdpServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr int kReceiveBufferBytes = 4 << 20;

}  // namespace

TUdpServer::TUdpServer(TReadEvent onRead) : onRead_(std::move(onRead)) {}

TUdpServer::~TUdpServer() { Deactivate(); }

void TUdpServer::Activate(uint16_t port) {
  if (Active()) throw std::runtime_error("The UDP server is active already");
  TFileDescriptor sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock.valid()) throw std::runtime_error("Cannot create a UDP socket");
  // The suite sends bursts without waiting for an answer (a whole sound list is 485 datagrams);
  // the default buffer holds about half of one while this listener is kept from running, and the
  // rest would be lost. The system caps the request at its limit; a refusal keeps the default.
  const int receiveBuffer = kReceiveBufferBytes;
  (void)setsockopt(sock.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  // No SO_REUSEADDR: a port in use must fail here so that the port search moves on.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("Cannot bind UDP port " + std::to_string(port));
  TFileDescriptor stop(eventfd(0, EFD_CLOEXEC));
  if (!stop.valid()) throw std::runtime_error("Cannot create the UDP server's stop event");
  socket_ = std::move(sock);
  stop_ = std::move(stop);
  listener_ = std::thread([this] { listen(); });
}

void TUdpServer::Deactivate() {
  if (!Active()) return;
  const uint64_t one = 1;
  (void)!write(stop_.get(), &one, sizeof one);
  // Joined before the socket closes, so that the listener never reads a closed (or reused)
  // descriptor.
  listener_.join();
  socket_.reset();
  stop_.reset();
}

void TUdpServer::listen() {
  std::vector<uint8_t> buffer(BufferSize);
  pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const ssize_t received = recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (received < 0) continue;
    try {
      onRead_(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(received)));
    } catch (...) {
      // As the original component did: the failure ends this datagram's handling only.
    }
  }
}

}  // namespace platform
