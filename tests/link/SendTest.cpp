// The sending side on a link that has not claimed a port: its list is mapped and filled by the
// test, its recipients are sockets on the loopback address.
#include <gtest/gtest.h>

#include "LinkTestSupport.h"

namespace {

// Each test gets a fresh link whose list the test writes directly. The sockets that the entries
// name receive the link's datagrams, so a test can check both what was sent and that nothing more
// arrived.
class SendTest : public ::testing::Test {
 protected:
  // The 13 given here comes back as the program's type in the registration packet checked below.
  void SetUp() override { TappevClassTestAccess::Prepare(link, 13, nullptr); }

  TIPlist& list() { return *TappevClassTestAccess::List(link); }
  // Points entry i at the test socket on the loopback address, so sends to that type arrive at the
  // socket.
  void listAt(int i, int32_t type, const TLoopbackSocket& socket) {
    WriteEntry(list(), i, {type, Loopback(), socket.Port()});
  }

  // Declared before link, so it is constructed before the link and destroyed after it.
  TIpcTagScope tag;
  TappevClass link;
};

TEST_F(SendTest, GetInstrAddressesListsEveryMatchingEntryInEntryOrder) {
  WriteEntry(list(), 0, {1, IPFromOctets(10, 0, 0, 1), 8100});
  WriteEntry(list(), 1, {13, IPFromOctets(10, 0, 0, 2), 8101});
  WriteEntry(list(), 2, {4, IPFromOctets(10, 0, 0, 3), -1});
  WriteEntry(list(), 3, {13, IPFromOctets(10, 0, 0, 2), 8102});  // the same program, registered again
  WriteEntry(list(), 5, {26, IPFromOctets(10, 0, 0, 4), 70000});
  // Duplicates of a type are all returned, in entry order. Asking for 25 is expected to yield the
  // entries of types 4 and 26, while 17, which no entry has, yields nothing.
  const struct {
    int32_t instr;
    aTIP_PORT expected;
  } cases[] = {
      {1, {{"10.0.0.1", 8100}}},
      {13, {{"10.0.0.2", 8101}, {"10.0.0.2", 8102}}},
      {25, {{"10.0.0.3", -1}, {"10.0.0.4", 70000}}},
      {4, {{"10.0.0.3", -1}}},
      {17, {}},
  };
  for (const auto& c : cases) {
    // Starting from a stale address shows that the call replaces what the vector held rather than
    // appending to it.
    aTIP_PORT found{{"stale", 1}};
    link.GetInstrAddresses(c.instr, found);
    EXPECT_EQ(found, c.expected) << c.instr;
  }
  aTIP_PORT empties{{"stale", 1}};
  link.GetInstrAddresses(0, empties);
  EXPECT_EQ(empties, aTIP_PORT{});  // empty entries have no address to send to
}

// A server that starts again clears each entry while programs send; an entry is appended while
// they send. Each state that an entry passes through is either whole or never sent to.
TEST_F(SendTest, AnEntryHalfClearedOrHalfWrittenIsNeverSentTo) {
  TLoopbackSocket half, whole;
  const int32_t port = half.Port();
  // Each case is a state that entry 1, pointing at half, may pass through while being cleared or
  // written. None of them should count as a recipient.
  const struct {
    const char* name;
    TIPlistEntry entry;
  } cases[] = {
      {"address cleared first", {24, 0, port}},
      {"port cleared first", {24, Loopback(), 0}},
      {"address and port cleared, type not yet", {24, 0, 0}},
      {"type cleared first", {0, Loopback(), port}},
  };
  // Entry 2 stays whole throughout, so each case also shows that the half entry before it does not
  // stop the send.
  listAt(2, 24, whole);
  for (const auto& c : cases) {
    WriteEntry(list(), 1, c.entry);
    aTIP_PORT found;
    link.GetInstrAddresses(24, found);
    EXPECT_EQ(found, (aTIP_PORT{{"127.0.0.1", whole.Port()}})) << c.name;
    EXPECT_EQ(link.SendMsg(24, 0x8055, 0, 1), 0) << c.name;
    EXPECT_EQ(whole.Receive(), Encode(TMsgPacket{0x8055, 0, 1})) << c.name;
    EXPECT_TRUE(half.NothingMore()) << c.name;
  }
}

TEST_F(SendTest, EachSendReachesEveryProgramOfTheTypeWithItsDatagram) {
  TLoopbackSocket first, second, other;
  listAt(1, 24, first);
  listAt(2, 17, other);
  listAt(3, 24, second);  // the same type twice: both are sent to
  const uint8_t block[] = {1, 2, 3};
  // The senders that return nothing give 0.0L, so that every case fits one std::function and
  // passes the zero check below.
  const struct {
    const char* name;
    std::function<long double()> send;
    std::vector<uint8_t> datagram;
  } cases[] = {
      {"SendMsg", [&] { return link.SendMsg(24, 0x8055, 0, 1); }, Encode(TMsgPacket{0x8055, 0, 1})},
      {"SendMsgDouble", [&] { return link.SendMsgDouble(24, 0x8065, 3, 0.5); },
       Encode(TDblePacket{0x8065, 3, 0.5})},
      {"SendCopyDataMsg", [&] { link.SendCopyDataMsg(24, 0x8040, "Gear horn!"); return 0.0L; },
       Encode(MakeTextPacket(0x8040, "Gear horn!"))},
      {"SendVariableMsg", [&] { link.SendVariableMsg(24, 9, 8, block, 3); return 0.0L; },
       Encode(TVariableHeader{9, 8, 3}, block)},
      {"SendVariableMsg of no bytes", [&] { link.SendVariableMsg(24, 9, 8, nullptr, 0); return 0.0L; },
       Encode(TVariableHeader{9, 8, 0}, {})},
  };
  // Both sockets of type 24 get the same datagram in each case, while other, of type 17, gets none
  // across all five.
  for (const auto& c : cases) {
    EXPECT_EQ(c.send(), 0) << c.name;
    EXPECT_EQ(first.Receive(), c.datagram) << c.name;
    EXPECT_EQ(second.Receive(), c.datagram) << c.name;
  }
  EXPECT_TRUE(other.NothingMore());
}

TEST_F(SendTest, ASendToATypeThatNoEntryMatchesSendsNothingAndSucceeds) {
  TLoopbackSocket socket;
  listAt(1, 24, socket);
  EXPECT_EQ(link.SendMsg(4, 0x8055, 0, 1), 0);
  EXPECT_EQ(link.SendMsg(25, 0x8055, 0, 1), 0);  // a group does not reach a type outside it
  EXPECT_TRUE(socket.NothingMore());
}

TEST_F(SendTest, AFailureAtOneRecipientEndsTheSendAndLaterRecipientsGetNothing) {
  TLoopbackSocket first, third;
  listAt(1, 30, first);
  WriteEntry(list(), 2, {30, Loopback(), 65536});  // port 0: the system refuses the datagram
  listAt(3, 30, third);
  // Entry 1 is sent to before entry 2 fails, so first receives each of the three datagrams, while
  // third, after the failure, receives none.
  EXPECT_EQ(link.SendMsg(30, 0x8001, 0, 0), -1);
  EXPECT_EQ(link.SendMsgDouble(30, 0x8065, 0, 0), -1);
  link.SendCopyDataMsg(30, 1, "x");
  // The first byte of each datagram is its packet kind, which shows that the three arrived in send
  // order.
  EXPECT_EQ(first.Receive()->at(0), pkMsg);
  EXPECT_EQ(first.Receive()->at(0), pkDble);
  EXPECT_EQ(first.Receive()->at(0), pkText);
  EXPECT_TRUE(third.NothingMore());
}

TEST_F(SendTest, ANegativeBlockLengthSendsNothing) {
  TLoopbackSocket socket;
  listAt(1, 24, socket);
  const uint8_t block[] = {1};
  link.SendVariableMsg(24, 0, 0, block, -1);
  EXPECT_TRUE(socket.NothingMore());
}

TEST_F(SendTest, RegistrationGoesToEntry0WithTheProgramsAddressTypeAndPort) {
  TLoopbackSocket server;
  WriteEntry(list(), 0, {1, Loopback(), server.Port()});
  // RegisterToServer and the timer send the same packet, to the address and port in entry 0.
  link.RegisterToServer();
  link.TimerTimer();
  const auto expected = Encode(TRegisterPacket{0, 13, -1});  // not started: no address, no port
  EXPECT_EQ(server.Receive(), expected);
  EXPECT_EQ(server.Receive(), expected);

  // With entry 0's address at 0, neither call sends anything.
  WriteEntry(list(), 0, {1, 0, server.Port()});  // no server has started yet
  link.RegisterToServer();
  link.TimerTimer();
  EXPECT_TRUE(server.NothingMore());
}

TEST_F(SendTest, TheServerNeverRegistersOnItsTimer) {
  TLoopbackSocket server;
  TappevClass serverLink;
  // This link is prepared as INSTR_SERVER, and its timer sends no registration.
  TappevClassTestAccess::Prepare(serverLink, INSTR_SERVER, nullptr);
  WriteEntry(list(), 0, {1, Loopback(), server.Port()});
  serverLink.TimerTimer();
  EXPECT_TRUE(server.NothingMore());
}

TEST_F(SendTest, WithoutAListNothingIsSentAndSendMsgFails) {
  TappevClass unmapped;
  aTIP_PORT found;
  // A link that was never prepared has no list. Looking up addresses throws, SendMsg gives -1, and
  // RegisterToServer returns without throwing.
  EXPECT_THROW(unmapped.GetInstrAddresses(1, found), std::exception);
  EXPECT_EQ(unmapped.SendMsg(1, 0x8001, 0, 0), -1);
  unmapped.RegisterToServer();  // dropped
}

TEST(SendInstrTest, BeforeTheLinkStartsSendsGiveMinusOneAndDoNothing) {
  // The free send functions are expected to give -1 or do nothing while appev is null.
  EXPECT_EQ(appev, nullptr);
  EXPECT_EQ(SendInstrMsg(1, 0x800B, 0, 7), -1);
  SendInstrText(17, 0x8040, "name");
}

TEST(SendInstrTest, ARecorderSeesEveryCallInOrderAndNothingIsSent) {
  std::vector<TSentRecord> sent;
  // While a recorder is set, each send call is handed to it instead of going out, and SendInstrMsg
  // gives 0. A null text is recorded as an empty one.
  SetSendRecorder([&](const TSentRecord& record) { sent.push_back(record); });
  EXPECT_EQ(SendInstrMsg(24, 0x8055, 0, 1), 0);
  SendInstrText(17, 0x8040, "Gear horn");
  SendInstrText(17, 0x8040, nullptr);
  EXPECT_EQ(SendInstrMsg(24, 0x8055, 1, 0), 0);
  SetSendRecorder({});
  EXPECT_EQ(SendInstrMsg(24, 0x8055, 0, 0), -1);  // recording has ended
  const std::vector<TSentRecord> expected{
      TSentRecord::Message(24, 0x8055, 0, 1),
      TSentRecord::Text(17, 0x8040, "Gear horn"),
      TSentRecord::Text(17, 0x8040, ""),
      TSentRecord::Message(24, 0x8055, 1, 0),
  };
  EXPECT_EQ(sent, expected);
}

}  // namespace
