// Which port a link claims, and how it gives the port up. These tests expect the first free ports from 8100 on, so CTest runs
// them while no other test runs; free means that no mutex of this run names the port and that
// a socket can bind it.
#include <gtest/gtest.h>

#include <memory>

#include "LinkTestSupport.h"
#include "platform/NamedMutex.h"

namespace {

bool bindable(int port) {
  const platform::TFileDescriptor sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int firstFree(int from) {
  for (int port = from; port <= kLastLinkPort; ++port)
    if (bindable(port)) return port;
  return -1;
}

bool mutexExists(int port) {
  bool exists = false;
  platform::TNamedMutex::Create(kPortMutexPrefix + std::to_string(port), false, &exists);
  return exists;
}

// Runs its check when freed.
class TAtClose {
 public:
  explicit TAtClose(std::function<void()> check) : check_(std::move(check)) {}
  ~TAtClose() { check_(); }
  TAtClose(const TAtClose&) = delete;
  TAtClose& operator=(const TAtClose&) = delete;

 private:
  std::function<void()> check_;
};

class PortSearchTest : public ::testing::Test {
 protected:
  void start(TappevClass& link) { link.MsgStart(nullptr, 13, nullptr, &catcher); }

  TIpcTagScope tag;
  TMessageCatcher catcher;
};

TEST_F(PortSearchTest, TwoLinksBindTheFirstTwoFreePortsEachUnderItsMutex) {
  const int first = firstFree(kFirstLinkPort);  // 8100 on a machine where nothing else listens
  const int second = firstFree(first + 1);
  TappevClass a, b;
  start(a);
  start(b);
  EXPECT_EQ(TappevClassTestAccess::Port(a), first);
  EXPECT_EQ(TappevClassTestAccess::Port(b), second);
  EXPECT_TRUE(TappevClassTestAccess::Listening(a));
  EXPECT_TRUE(TappevClassTestAccess::Listening(b));
  EXPECT_TRUE(mutexExists(first));
  EXPECT_TRUE(mutexExists(second));
  a.MsgClose();
  EXPECT_FALSE(mutexExists(first));
  EXPECT_TRUE(bindable(first));
}

TEST_F(PortSearchTest, APortWhoseMutexExistsIsSkippedThoughNothingListensOnIt) {
  const int held = firstFree(kFirstLinkPort);
  const int next = firstFree(held + 1);
  auto mutex = platform::TNamedMutex::Create(kPortMutexPrefix + std::to_string(held), false, nullptr);
  TappevClass link;
  start(link);
  EXPECT_EQ(TappevClassTestAccess::Port(link), next);
  EXPECT_TRUE(bindable(held));
}

TEST_F(PortSearchTest, APortBoundOutsideTheSuiteCostsOneActivationAndItsMutexStaysTaken) {
  const int outside = firstFree(kFirstLinkPort);
  const int next = firstFree(outside + 1);
  // The outside program's socket.
  const platform::TFileDescriptor sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(outside));
  ASSERT_EQ(bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  TappevClass link;
  start(link);
  const int claimed = TappevClassTestAccess::Port(link);
  EXPECT_EQ(claimed, next);
  link.MsgClose();
  EXPECT_TRUE(mutexExists(outside));  // until this program ends
  EXPECT_FALSE(mutexExists(claimed));
}

TEST_F(PortSearchTest, Port9000IsTheLastPortTried) {
  if (!bindable(9000)) GTEST_SKIP() << "port 9000 is in use on this machine";
  std::vector<std::unique_ptr<platform::TNamedMutex>> taken;
  for (int port = 8100; port < 9000; ++port)
    taken.push_back(platform::TNamedMutex::Create(kPortMutexPrefix + std::to_string(port), true, nullptr));
  TappevClass last;
  start(last);
  EXPECT_EQ(TappevClassTestAccess::Port(last), 9000);
  EXPECT_TRUE(TappevClassTestAccess::Listening(last));

  TappevClass none;  // with 9000 taken as well, 9001 is not tried
  start(none);
  EXPECT_EQ(TappevClassTestAccess::Port(none), -1);
  EXPECT_FALSE(TappevClassTestAccess::Listening(none));
}

// Until the socket is closed another program of the suite that took the port's name would fail
// to bind it, and would keep the name from the suite for good.
TEST_F(PortSearchTest, MsgCloseGivesUpThePortsMutexOnlyOnceItsSocketIsClosed) {
  TappevClass link;
  start(link);
  const int port = TappevClassTestAccess::Port(link);
  ASSERT_TRUE(TappevClassTestAccess::Listening(link));
  bool socketClosed = false, mutexHeld = false;
  // The server frees its read event once it has closed its socket, so the probe's end is the
  // moment just after the close.
  auto probe = std::make_shared<TAtClose>([&] {
    socketClosed = bindable(port);
    mutexHeld = mutexExists(port);
  });
  TappevClassTestAccess::ReplaceServer(link, [probe](std::span<const uint8_t>) {});
  probe.reset();
  link.MsgClose();
  EXPECT_TRUE(socketClosed);
  EXPECT_TRUE(mutexHeld);
  EXPECT_FALSE(mutexExists(port));
}

}  // namespace
