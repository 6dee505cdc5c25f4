/*
 * Sends every datagram from one unconnected IPv4 socket made at construction. Each send checks
 * that socket, parses the address and requires the whole datagram to leave in one sendto call.
 */
#include "UdpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <stdexcept>

namespace platform {

// A socket that cannot be created is reported by each send, where the link catches failures.
TUdpClient::TUdpClient() : socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

void TUdpClient::SendBuffer(const std::string& host, uint16_t port,
                            std::span<const uint8_t> bytes) {
  if (!socket_.valid()) throw std::runtime_error("No UDP client socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // inet_pton returns 1 only for numeric IPv4 text, so a host name such as "localhost" is refused
  // rather than resolved.
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
    throw std::runtime_error("Not an IPv4 address: " + host);
  const ssize_t sent = sendto(socket_.get(), bytes.data(), bytes.size(), 0,
                              reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // A short count is treated as a failure too, so a send succeeds only when all bytes went out.
  if (sent != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("Cannot send to " + host + ":" + std::to_string(port));
}

}  // namespace platform
