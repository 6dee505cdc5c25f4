#pragma once
// An unconnected UDP socket that sends datagrams to any IPv4 address and port.
// Used by one thread at a time (the link's main thread); the owner frees it.
#include <cstdint>
#include <span>
#include <string>

#include "FileDescriptor.h"

namespace platform {

class TUdpClient {
 public:
  TUdpClient();

  // Sends bytes as one datagram to host (dotted IPv4 text) and port. Throws
  // std::runtime_error when the socket could not be created, host is no IPv4 address, or the
  // system refuses the datagram.
  void SendBuffer(const std::string& host, uint16_t port, std::span<const uint8_t> bytes);

 private:
  TFileDescriptor socket_;
};

}  // namespace platform
