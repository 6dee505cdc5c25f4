#include "platform/UdpServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/UdpClient.h"

namespace {

using platform::TUdpServer;

// What the listener thread received, for the test's thread to wait for.
class TReceived {
 public:
  void Add(std::span<const uint8_t> data) {
    std::lock_guard lock(mutex_);
    datagrams_.emplace_back(data.begin(), data.end());
    changed_.notify_all();
  }
  // The datagrams once count have arrived (or after 5 seconds, in a failing test).
  std::vector<std::vector<uint8_t>> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return datagrams_.size() >= count; });
    return datagrams_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<uint8_t>> datagrams_;
};

// Binds the first free port from 40000, away from the link's ports from 8100.
uint16_t activateOnAFreePort(TUdpServer& server) {
  for (uint16_t port = 40000; port < 40100; ++port) {
    try {
      server.Activate(port);
      return port;
    } catch (const std::runtime_error&) {
    }
  }
  throw std::runtime_error("no free port");
}

TEST(UdpServerTest, TheListenerHandsOverEachDatagramAndGoesOnAfterAFailingHandler) {
  TReceived received;
  TUdpServer server([&](std::span<const uint8_t> data) {
    received.Add(data);
    if (data[0] == 1) throw std::runtime_error("handler failure");
  });
  const uint16_t port = activateOnAFreePort(server);
  platform::TUdpClient client;
  const std::vector<uint8_t> first{1, 2}, second{3}, large(40000, 7);
  client.SendBuffer("127.0.0.1", port, first);
  client.SendBuffer("127.0.0.1", port, second);
  client.SendBuffer("127.0.0.1", port, large);
  const auto datagrams = received.WaitFor(3);
  ASSERT_EQ(datagrams.size(), 3u);
  EXPECT_EQ(datagrams[0], first);
  EXPECT_EQ(datagrams[1], second);
  EXPECT_EQ(datagrams[2], std::vector<uint8_t>(TUdpServer::BufferSize, 7));  // cut to the buffer
}

TEST(UdpServerTest, APortInUseFailsActivationAndDeactivationFreesThePort) {
  TUdpServer first([](std::span<const uint8_t>) {});
  const uint16_t port = activateOnAFreePort(first);
  TUdpServer second([](std::span<const uint8_t>) {});
  EXPECT_THROW(second.Activate(port), std::runtime_error);
  EXPECT_FALSE(second.Active());
  first.Deactivate();  // returns although no datagram wakes the listener
  EXPECT_FALSE(first.Active());
  EXPECT_NO_THROW(second.Activate(port));
}

// The suite's bursts go out without waiting for an answer, so whatever arrives while the listener
// is kept from running must wait in the socket. A hundred rows of a sound list (a text and three
// numbered messages each) are more than a default buffer keeps, and fit in what every system lets
// a buffer grow to.
TEST(UdpServerTest, ABurstSentWhileTheReadEventIsBusyWaitsForIt) {
  constexpr int kRows = 100;
  TReceived received;
  std::latch entered(1), release(1);
  bool first = true;  // the listener thread's own
  TUdpServer server([&](std::span<const uint8_t> data) {
    if (std::exchange(first, false)) {
      entered.count_down();
      release.wait();
    }
    received.Add(data);
  });
  const uint16_t port = activateOnAFreePort(server);
  platform::TUdpClient client;
  client.SendBuffer("127.0.0.1", port, std::vector<uint8_t>{0});
  entered.wait();
  const std::vector<uint8_t> text(262, 2), numbered(13, 1);
  for (int row = 0; row < kRows; ++row) {
    client.SendBuffer("127.0.0.1", port, text);
    for (int i = 0; i < 3; ++i) client.SendBuffer("127.0.0.1", port, numbered);
  }
  release.count_down();
  const auto datagrams = received.WaitFor(1 + 4 * kRows);
  ASSERT_EQ(datagrams.size(), 1u + 4 * kRows);
  EXPECT_EQ(datagrams.back(), numbered);
}

TEST(UdpClientTest, ASendToNoAddressOrPort0Fails) {
  platform::TUdpClient client;
  const std::vector<uint8_t> bytes{1};
  EXPECT_THROW(client.SendBuffer("localhost", 9, bytes), std::runtime_error);
  EXPECT_THROW(client.SendBuffer("127.0.0.1", 0, bytes), std::runtime_error);
}

}  // namespace
