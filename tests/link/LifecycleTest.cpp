// Links started with MsgInit on this machine, under a private tag. The ports they get are
// whatever is free from 8100 on: tests of other runs may hold some meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "LinkTestSupport.h"
#include "platform/ApplicationWindow.h"
#include "platform/NamedMutex.h"

namespace {

// Each test runs under its own IPC tag. Tests that call start leave the started link in the global
// appev, and TearDown stops it only when one is left.
class LifecycleTest : public ::testing::Test {
 protected:
  // Clearing decoded means each test's expectations see only the decoder calls of that test.
  void SetUp() override { decoded.clear(); }
  void TearDown() override {
    // MsgStopped is reset after the stop so that the next test's link is not already marked
    // stopped.
    if (appev != nullptr) MsgStop(nullptr);
    MsgStopped = false;
  }

  // The program list as another program of the suite sees it.
  TIPlist& list() {
    // The list is mapped at most once per test and kept in view; resetting view drops this test's
    // mapping, which the test of a list left by an ended suite uses to play that suite's last
    // program ending.
    if (view == nullptr) view = platform::TSharedMemory::Create(kIPlistName, sizeof(TIPlist));
    return *static_cast<TIPlist*>(view->Data());
  }
  void start(int32_t type) {
    // Starts the global link as a program of type with RecordMsg and RecordText as its decoders,
    // leaving the double and block decoders null.
    MsgInit(QCoreApplication::instance(), type, RecordMsg, RecordText, nullptr, nullptr, nullptr);
  }
  // Dereferences appev, so it may be called only after start.
  static int32_t port() { return TappevClassTestAccess::Port(*appev); }

  TIpcTagScope tag;
  std::unique_ptr<platform::TSharedMemory> view;
};

TEST_F(LifecycleTest, TheServerClearsEntries1To99AndWritesEntry0) {
  // The reserved bytes are filled too, so the test can tell which bytes the server's start
  // rewrote.
  std::memset(static_cast<void*>(&list()), 0xAB, sizeof(TIPlist));  // left by an earlier run
  start(INSTR_SERVER);
  EXPECT_GE(port(), kFirstLinkPort);
  EXPECT_LE(port(), kLastLinkPort);
  EXPECT_TRUE(TappevClassTestAccess::Listening(*appev));
  EXPECT_EQ(ReadEntry(list(), 0), (TIPlistEntry{INSTR_SERVER, GetLocalIP(), port()}));
  for (int i = 1; i < kIPlistEntries; ++i) EXPECT_EQ(ReadEntry(list(), i), TIPlistEntry{}) << i;
  // The server's start writes entries only and leaves the reserved bytes as they were.
  for (uint8_t byte : list().reserved) ASSERT_EQ(byte, 0xAB);
}

TEST_F(LifecycleTest, AClientRegistersAtStartAndAtEachTickWhileEntry0HasAnAddress) {
  TLoopbackSocket server;
  WriteEntry(list(), 0, {INSTR_SERVER, Loopback(), server.Port()});
  start(13);
  // A registration carries the client's own address, its type and the port it claimed.
  const auto registration = Encode(TRegisterPacket{GetLocalIP(), 13, port()});
  EXPECT_EQ(server.Receive(), registration);
  // Calling TimerTimer directly stands for one tick of the registration timer.
  appev->TimerTimer();
  EXPECT_EQ(server.Receive(), registration);

  // With address 0 in entry 0 a tick sends nothing; once an address is back, ticks register again.
  WriteEntry(list(), 0, {INSTR_SERVER, 0, server.Port()});
  appev->TimerTimer();
  EXPECT_TRUE(server.NothingMore());
  WriteEntry(list(), 0, {INSTR_SERVER, Loopback(), server.Port()});  // the server has started
  appev->TimerTimer();
  EXPECT_EQ(server.Receive(), registration);
}

TEST_F(LifecycleTest, AClientWithoutAServerSendsNoRegistration) {
  TLoopbackSocket server;
  start(13);
  // Entry 0 with neither type nor address means there is no server to register with.
  WriteEntry(list(), 0, {0, 0, server.Port()});
  appev->TimerTimer();
  EXPECT_TRUE(server.NothingMore());
}

TEST_F(LifecycleTest, AListLeftByASuiteThatHasEndedIsEmptiedBeforeAnythingIsSentToIt) {
  TLoopbackSocket server, states;
  WriteEntry(list(), 0, {INSTR_SERVER, Loopback(), server.Port()});
  WriteEntry(list(), 1, {24, Loopback(), states.Port()});
  view.reset();  // the last program of that suite ends
  start(13);
  // A send still returns 0 although nothing reaches the addresses that were listed.
  EXPECT_EQ(SendInstrMsg(24, 0x8055, 0, 1), 0);
  EXPECT_EQ(SendInstrMsg(INSTR_SERVER, 0x800B, 0, 7), 0);
  appev->TimerTimer();
  EXPECT_TRUE(server.NothingMore());  // neither registered with nor reported to
  EXPECT_TRUE(states.NothingMore());
  // The emptied list is all zero, reserved bytes included.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&list());
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(TIPlist), [](uint8_t b) { return b == 0; }));
}

TEST_F(LifecycleTest, TheRegistrationTimerTicksEvery1000msFromCreationUntilMsgClose) {
  // A link made without MsgStart already has its timer running.
  TappevClass link;
  const QTimer* timer = TappevClassTestAccess::Timer(link);
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 1000);
  EXPECT_TRUE(timer->isActive());
  EXPECT_FALSE(timer->isSingleShot());

  TLoopbackSocket server;
  WriteEntry(list(), 0, {INSTR_SERVER, Loopback(), server.Port()});
  // Prepare sets the type and maps the list without claiming a port; the registration expected
  // then carries address 0 and port -1.
  TappevClassTestAccess::Prepare(link, 13, nullptr);
  QMetaObject::invokeMethod(const_cast<QTimer*>(timer), "timeout");  // a tick, without waiting
  EXPECT_EQ(server.Receive(), Encode(TRegisterPacket{0, 13, -1}));
  link.MsgClose();
  // MsgClose frees the timer, so the test access then returns null.
  EXPECT_EQ(TappevClassTestAccess::Timer(link), nullptr);
}

TEST_F(LifecycleTest, ADatagramFromTheNetworkReachesTheDecoderOnTheMainThread) {
  start(13);
  TLoopbackSocket program;
  // WaitFor runs the event loop, which lets the link read these datagrams and deliver what it
  // posts to the decoders, in sending order.
  program.SendTo(static_cast<uint16_t>(port()), Encode(TMsgPacket{0x803E, 4, 0}));
  // The text holds the single byte 0xE9, and the decoder receives it as U+00E9.
  program.SendTo(static_cast<uint16_t>(port()), Encode(MakeTextPacket(0x8040, "caf\xE9")));
  program.SendTo(static_cast<uint16_t>(port()), Encode(TMsgPacket{0x8054, 101, 2}));
  EXPECT_TRUE(WaitFor([] { return decoded.size() == 3; }));
  EXPECT_EQ(decoded, (std::vector<std::string>{"msg 32830 4 0", "text 32832 caf\u00E9",
                                               "msg 32852 101 2"}));
}

// A second link in this process acts as the server; start(24) registers the global link with it,
// and the server appends that client at entry 1.
TEST_F(LifecycleTest, AServerListsAClientThatItsSendsThenReach) {
  TMessageCatcher serverWindow;
  TappevClass server;
  server.MsgStart(nullptr, INSTR_SERVER, nullptr, &serverWindow);
  start(24);
  ASSERT_TRUE(WaitFor([&] { return ReadEntry(list(), 1).TypeInstr == 24; }));
  EXPECT_EQ(ReadEntry(list(), 1), (TIPlistEntry{24, GetLocalIP(), port()}));
  // The server's send reaches the client at the address and port listed in entry 1.
  EXPECT_EQ(server.SendMsg(24, 0x8055, 0, 1), 0);
  EXPECT_TRUE(WaitFor([] { return !decoded.empty(); }));
  EXPECT_EQ(decoded, std::vector<std::string>{"msg 32853 0 1"});
  MsgStop(nullptr);
  server.MsgClose();
}

TEST_F(LifecycleTest, AfterMsgStopSendsGiveMinusOneTheHookIsGoneAndThePortIsFree) {
  start(13);
  const int32_t bound = port();
  // Before MsgStop a message posted to the application window goes through the hook to RecordMsg;
  // the one posted after it never reaches the decoder.
  platform::PostMessage(platform::ApplicationWindow(), 0x803E, 1, 0);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(decoded, std::vector<std::string>{"msg 32830 1 0"});

  MsgStop(nullptr);
  EXPECT_EQ(appev, nullptr);
  EXPECT_EQ(SendInstrMsg(1, 0x800B, 0, 7), -1);
  platform::PostMessage(platform::ApplicationWindow(), 0x803E, 2, 0);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(decoded, std::vector<std::string>{"msg 32830 1 0"});
  bool exists = true;
  // Creating the port's mutex without taking it reports in exists whether it was already there;
  // false shows MsgStop gave it up.
  auto mutex = platform::TNamedMutex::Create(kPortMutexPrefix + std::to_string(bound), false, &exists);
  EXPECT_FALSE(exists);
}

TEST_F(LifecycleTest, WithEveryPortTakenTheLinkRunsWithoutAServerAndRegistersPortMinus1) {
  std::vector<std::unique_ptr<platform::TNamedMutex>> taken;
  // The test holds every port's mutex from the first to the last, so the link finds no port free.
  for (int p = kFirstLinkPort; p <= kLastLinkPort; ++p)
    taken.push_back(platform::TNamedMutex::Create(kPortMutexPrefix + std::to_string(p), true, nullptr));
  TLoopbackSocket server;
  WriteEntry(list(), 0, {INSTR_SERVER, Loopback(), server.Port()});
  start(13);
  EXPECT_EQ(port(), -1);
  EXPECT_FALSE(TappevClassTestAccess::Listening(*appev));
  EXPECT_EQ(server.Receive(), Encode(TRegisterPacket{GetLocalIP(), 13, -1}));
  MsgStop(nullptr);  // holds no port mutex, and gives up none of the test's
  // The test still owns the first mutex and can take it again at once.
  EXPECT_TRUE(taken.front()->Owned());
  EXPECT_EQ(taken.front()->Wait(0), platform::TNamedMutex::TWaitResult::Acquired);
}

}  // namespace
