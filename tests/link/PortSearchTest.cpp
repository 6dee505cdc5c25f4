// Which port a link claims. These tests expect the first free ports from 8100 on, so CTest runs
// them while no other test runs; free means that no mutex of this run names the port and that
// a socket can bind it.
#include <gtest/gtest.h>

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

}  // namespace
