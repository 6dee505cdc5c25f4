// The receiving side without a network: datagrams are handed to the read handler directly, the
// messages it posts are caught, and messages are handed to the hook directly.
#include <gtest/gtest.h>

#include <string>

#include "LinkTestSupport.h"

namespace {

using TBytes = std::vector<uint8_t>;
using TCaught = TMessageCatcher::TCaught;

// Joins two byte vectors, used to put trailing bytes after an encoded packet.
TBytes operator+(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Keeps only the first n bytes, which makes a packet that is too short.
TBytes first(const TBytes& bytes, size_t n) { return TBytes(bytes.begin(), bytes.begin() + n); }
// A block header that claims dataLen bytes of data, followed by after filler bytes, so the claim
// can disagree with what follows: dataLen 5 with after 4 claims one byte more than there is, and
// -1 is a length no datagram can have.
TBytes blockWithLength(int32_t dataLen, size_t after) {
  TBytes bytes = Encode(TVariableHeader{7, 8, dataLen}, {}) + TBytes(after, 0x5A);
  return bytes;
}

// Prepares link as a program of type 13 that posts to catcher and has all four recording decoders,
// without claiming a port.
class ReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    decoded.clear();
    failingCalls = 0;
    // The tag member is declared before link, so the list is mapped under this test's own tag.
    TappevClassTestAccess::Prepare(link, 13, &catcher);
    TappevClassTestAccess::SetDecoders(link, RecordMsg, RecordText, RecordDble, RecordVariable);
  }
  // One test calls MsgStop, which marks the link stopped for the tests that follow unless the flag
  // is reset here.
  void TearDown() override { MsgStopped = false; }

  // The hook's verdict on one message: whether it was handled, and its number afterwards.
  std::pair<bool, uint32_t> hook(uint32_t msg, int32_t wparam, int32_t lparam, TBytes data = {}) {
    // The hook may rewrite message.Msg, so the number is read back from the message: 0 when the
    // hook has nulled it.
    platform::TMessage message(msg, wparam, lparam, std::move(data));
    bool handled = false;
    link.AppEventsMessage(message, handled);
    return {handled, message.Msg};
  }

  TIpcTagScope tag;
  TMessageCatcher catcher;
  TappevClass link;
};

// A numbered message is posted with its number and parameters and no copy, so 0xFFFFFFFF arrives
// as -1. A text is posted as MSG_TEXT, and its copy drops any trailing bytes. A double keeps its
// own number, even outside the double range. A block keeps its trailing bytes, and its LParam
// equals the length of its copy: 15, then 16 with one byte more.
TEST_F(ReceiveTest, EachKindIsPostedToTheApplicationWindowWithItsCopyInTheMessage) {
  const TBytes text = Encode(MakeTextPacket(0x8040, "abc"));
  const TBytes dble = Encode(TDblePacket{0x8065, 3, 2.5});
  const TBytes dbleElsewhere = Encode(TDblePacket{0x803E, 3, 2.5});
  const TBytes block = Encode(TVariableHeader{7, 8, 2}, TBytes{1, 2});
  const struct {
    const char* name;
    TBytes datagram;
    std::vector<TCaught> posted;
  } cases[] = {
      {"numbered message", Encode(TMsgPacket{0x8055, 0, 1}), {{0x8055, 0, 1, {}}}},
      {"any number", Encode(TMsgPacket{0x1234, 0xFFFFFFFF, -5}), {{0x1234, -1, -5, {}}}},
      {"numbered message with bytes after it", Encode(TMsgPacket{0x8001, 2, 3}) + TBytes{9},
       {{0x8001, 2, 3, {}}}},
      {"text", text, {{MSG_TEXT, 0, 0, text}}},
      {"text with bytes after it", text + TBytes{1, 2}, {{MSG_TEXT, 0, 0, text}}},
      {"double", dble, {{0x8065, 0, 0, dble}}},
      {"double under another number", dbleElsewhere, {{0x803E, 0, 0, dbleElsewhere}}},
      {"block", block, {{MSG_VARIABLE, 0, 15, block}}},
      {"block with bytes after it", block + TBytes{3}, {{MSG_VARIABLE, 0, 16, block + TBytes{3}}}},
      {"registration at a program that is not the server", Encode(TRegisterPacket{1, 2, 3}), {}},
      {"no kind", TBytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}},
      {"kind 6", TBytes{6} + TBytes(20, 0), {}},
      {"kind 255", TBytes{255} + TBytes(20, 0), {}},
      {"empty", {}, {}},
  };
  // Take delivers and clears what was posted, so each case sees only its own posts.
  for (const auto& c : cases) {
    link.UDPserverUDPRead(c.datagram);
    EXPECT_EQ(catcher.Take(), c.posted) << c.name;
  }
}

// Truncated packets, impossible block lengths and numbered messages under the three copy numbers
// all post nothing.
TEST_F(ReceiveTest, UncheckedDatagramsAreDroppedWithoutHarm) {
  const struct {
    const char* name;
    TBytes datagram;
  } cases[] = {
      {"short numbered message", first(Encode(TMsgPacket{0x8055, 0, 1}), 12)},
      {"kind byte alone", {pkMsg}},
      {"short text", first(Encode(MakeTextPacket(1, "abc")), 261)},
      {"short double", first(Encode(TDblePacket{0x8065, 1, 1}), 20)},
      {"short block header", first(Encode(TVariableHeader{1, 2, 0}, {}), 12)},
      {"negative block length", blockWithLength(-1, 4)},
      {"block length past the end", blockWithLength(5, 4)},
      {"block length of 2^31 - 1", blockWithLength(INT32_MAX, 4)},
      {"numbered message under the text's number", Encode(TMsgPacket{MSG_TEXT, 0x1000, 0})},
      {"numbered message under the double's number", Encode(TMsgPacket{MSG_DBLE, 0x1000, 0})},
      {"numbered message under the block's number", Encode(TMsgPacket{MSG_VARIABLE, 0x1000, 0})},
  };
  for (const auto& c : cases) {
    link.UDPserverUDPRead(c.datagram);
    EXPECT_EQ(catcher.Take(), std::vector<TCaught>{}) << c.name;
  }
}

// Forwarded means handed to RecordMsg and reported handled. The cases bound the range at 0x8000
// and 0x8096 from both sides, and the three copy numbers are left out because the hook unpacks
// those instead.
TEST_F(ReceiveTest, TheHookForwardsOnlyTheSuitesRangeLessTheThreeCopies) {
  const struct {
    uint32_t msg;
    bool forwarded;
  } cases[] = {
      {0x8000, true},  {0x803E, true},  {0x805A, true},  {0x805C, true},  {0x8064, true},
      {0x8066, true},  {0x8068, true},  {0x8096, true},  {0x7FFF, false}, {0x8097, false},
      {0x400, false},  {0, false},      {0xFFFFFFFF, false},
  };
  for (const auto& c : cases) {
    decoded.clear();
    // The number stays the same whether or not the message is forwarded.
    EXPECT_EQ(hook(c.msg, -3, 7), std::make_pair(c.forwarded, c.msg)) << std::hex << c.msg;
    const auto expected = c.forwarded ? std::vector<std::string>{"msg " + std::to_string(c.msg) + " -3 7"}
                                      : std::vector<std::string>{};
    EXPECT_EQ(decoded, expected) << std::hex << c.msg;
  }
}

TEST_F(ReceiveTest, TheHookUnpacksTextsDoublesAndBlocks) {
  // Builds a text copy by hand, with its length in byte 5 and its characters from byte 6, so the
  // length can differ from the characters written.
  auto text = [](uint8_t TxtLen, TBytes txt) {
    TBytes bytes = Encode(MakeTextPacket(0x8040, ""));
    bytes[5] = TxtLen;
    std::copy(txt.begin(), txt.end(), bytes.begin() + 6);
    return bytes;
  };
  // A length of 0 gives an empty text despite the 'a' after it, and a zero byte ends the text
  // before its stated length of 6.
  const struct {
    const char* name;
    uint32_t msg;
    TBytes copy;
    std::string expected;
  } cases[] = {
      {"text", MSG_TEXT, text(3, {'a', 'b', 'c'}), "text 32832 abc"},
      {"empty text", MSG_TEXT, text(0, {'a'}), "text 32832 "},
      {"text with a zero as its fourth byte", MSG_TEXT, text(6, {'a', 'b', 'c', 0, 'e', 'f'}),
       "text 32832 abc"},
      {"8-bit text", MSG_TEXT, text(4, {'c', 'a', 'f', 0xE9}), "text 32832 caf\u00E9"},
      {"double", MSG_DBLE, Encode(TDblePacket{0x8065, 4, -1.5}), "dble 32869 4 -1.500000"},
      {"block", MSG_VARIABLE, Encode(TVariableHeader{7, 8, 2}, TBytes{1, 2}), "block 7 8 2: 1 2"},
      {"block with bytes after it", MSG_VARIABLE, Encode(TVariableHeader{7, 8, 1}, TBytes{1, 2}),
       "block 7 8 1: 1"},
      {"empty block", MSG_VARIABLE, Encode(TVariableHeader{7, 8, 0}, {}), "block 7 8 0:"},
  };
  for (const auto& c : cases) {
    decoded.clear();
    EXPECT_EQ(hook(c.msg, 0, 0, c.copy), std::make_pair(true, c.msg)) << c.name;
    EXPECT_EQ(decoded, std::vector<std::string>{c.expected}) << c.name;
  }
}

// With their decoders null, copies are still reported handled and keep their number, yet nothing
// is decoded.
TEST_F(ReceiveTest, WithoutTheirDecodersCopiesAreHandledAndDropped) {
  TappevClassTestAccess::SetDecoders(link, RecordMsg, nullptr, nullptr, nullptr);
  EXPECT_EQ(hook(MSG_TEXT, 0, 0, Encode(MakeTextPacket(1, "a"))), std::make_pair(true, MSG_TEXT));
  EXPECT_EQ(hook(MSG_DBLE, 0, 0, Encode(TDblePacket{MSG_DBLE, 1, 1})), std::make_pair(true, MSG_DBLE));
  EXPECT_EQ(hook(MSG_VARIABLE, 0, 0, Encode(TVariableHeader{1, 1, 0}, {})),
            std::make_pair(true, MSG_VARIABLE));
  EXPECT_TRUE(decoded.empty());
}

// A missing copy, a short one, or a copy of another kind under a number (including a command's
// number) is handled and gets number 0, so the application sees a null message.
TEST_F(ReceiveTest, AMessageWhoseCopyIsMissingOrWrongBecomesAHandledNullMessage) {
  const struct {
    const char* name;
    uint32_t msg;
    TBytes copy;
  } cases[] = {
      {"text without a copy", MSG_TEXT, {}},
      {"double without a copy", MSG_DBLE, {}},
      {"block without a copy", MSG_VARIABLE, {}},
      {"short text copy", MSG_TEXT, first(Encode(MakeTextPacket(1, "a")), 261)},
      {"a double's copy under the text's number", MSG_TEXT, Encode(TDblePacket{})},
      {"a block's copy under the double's number", MSG_DBLE, Encode(TVariableHeader{}, TBytes(8, 0))},
      {"negative block length", MSG_VARIABLE, blockWithLength(-1, 4)},
      {"block length past the end", MSG_VARIABLE, blockWithLength(5, 4)},
      {"a double's copy under a command's number", 0x803E, Encode(TDblePacket{0x803E, 1, 1})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hook(c.msg, 0, 0, c.copy), std::make_pair(true, 0u)) << c.name;
  }
  EXPECT_TRUE(decoded.empty());
}

// Only the first RecordMsg call throws. The hook catches the failure and nulls that message, and
// the next message decodes normally.
TEST_F(ReceiveTest, ADecoderThatFailsLeavesAHandledNullMessageAndTheNextIsDecoded) {
  failingCalls = 1;
  EXPECT_EQ(hook(0x803E, 1, 0), std::make_pair(true, 0u));
  EXPECT_EQ(hook(0x803E, 2, 0), std::make_pair(true, 0x803Eu));
  EXPECT_EQ(decoded, std::vector<std::string>{"msg 32830 2 0"});
}

TEST_F(ReceiveTest, AfterTheLinkStopsNumberedMessagesAreLeftUntouched) {
  MsgStop(nullptr);  // no link was started; it only marks the link stopped
  // A stopped link leaves the message unhandled and keeps its number.
  EXPECT_EQ(hook(0x803E, 1, 0), std::make_pair(false, 0x803Eu));
  EXPECT_TRUE(decoded.empty());
}

// Feeding each posted message back to the hook shows that the read handler and the hook together
// keep the datagrams' arrival order.
TEST_F(ReceiveTest, MessagesPostedByTheReadHandlerReachTheHookInArrivalOrder) {
  link.UDPserverUDPRead(Encode(TMsgPacket{0x803E, 5, 0}));
  link.UDPserverUDPRead(Encode(MakeTextPacket(0x8040, "x")));
  link.UDPserverUDPRead(Encode(TMsgPacket{0x8053, 6, 1}));
  for (TCaught& caught : catcher.Take()) hook(caught.Msg, caught.WParam, caught.LParam, caught.Data);
  EXPECT_EQ(decoded, (std::vector<std::string>{"msg 32830 5 0", "text 32832 x", "msg 32851 6 1"}));
}

// This SetUp replaces the inherited one, so only server is prepared: as a server posting to
// catcher, with its list mapped under the tag.
class ServerReceiveTest : public ReceiveTest {
 protected:
  void SetUp() override { TappevClassTestAccess::Prepare(server, INSTR_SERVER, &catcher); }

  // Reads entry i of the list that the server has mapped.
  TIPlistEntry entry(int i) { return ReadEntry(*TappevClassTestAccess::List(server), i); }
  void registration(int32_t ip, int32_t type, int32_t port) {
    server.UDPserverUDPRead(Encode(TRegisterPacket{ip, type, port}));
  }

  TappevClass server;
};

// An exact repeat is not appended, but a different port counts as a new program and takes the next
// entry.
TEST_F(ServerReceiveTest, TheSameRegistrationTwiceLeavesOneEntryAndTheNextLandsInTheNextEntry) {
  registration(Loopback(), 13, 8101);
  registration(Loopback(), 13, 8101);
  registration(Loopback(), 13, 8102);  // the same program after a restart on another port
  registration(IPFromOctets(10, 0, 0, 2), 24, 8100);
  EXPECT_EQ(entry(1), (TIPlistEntry{13, Loopback(), 8101}));
  EXPECT_EQ(entry(2), (TIPlistEntry{13, Loopback(), 8102}));
  EXPECT_EQ(entry(3), (TIPlistEntry{24, IPFromOctets(10, 0, 0, 2), 8100}));
  EXPECT_EQ(entry(4), TIPlistEntry{});
  EXPECT_EQ(catcher.Take(), std::vector<TCaught>{});  // registrations are not posted
}

TEST_F(ServerReceiveTest, ARegistrationMatchingTheServersOwnEntryIsNotAppended) {
  // The server's own entry is written into entry 0, and a registration equal to it is skipped.
  WriteEntry(*TappevClassTestAccess::List(server), 0, {1, Loopback(), 8100});
  registration(Loopback(), 1, 8100);
  EXPECT_EQ(entry(1), TIPlistEntry{});
}

// Ports 1 to 120 are sent; entries 1 to 99 take ports 1 to 99 and the rest are dropped. Entry 0
// stays empty because this server never wrote its own. Once appends restart, the next registration
// overwrites entry 1.
TEST_F(ServerReceiveTest, NoRegistrationIsAppendedPastEntry99) {
  for (int32_t port = 1; port <= 120; ++port) registration(Loopback(), 13, port);
  for (int i = 1; i < kIPlistEntries; ++i) EXPECT_EQ(entry(i), (TIPlistEntry{13, Loopback(), i}));
  EXPECT_EQ(entry(0), TIPlistEntry{});
  EXPECT_EQ(TappevClassTestAccess::Appended(server), 99);
  TappevClassTestAccess::RestartAppends(server);
  registration(Loopback(), 17, 500);
  EXPECT_EQ(entry(1), (TIPlistEntry{17, Loopback(), 500}));
}

// A client of type 13 ignores registrations, and a server whose list is not mapped neither lists
// them nor counts them.
TEST_F(ServerReceiveTest, OnlyAServerWithItsListMappedListsARegistration) {
  TappevClass client, early;
  TappevClassTestAccess::Prepare(client, 13, &catcher);
  TappevClassTestAccess::Prepare(early, INSTR_SERVER, &catcher, false);
  client.UDPserverUDPRead(Encode(TRegisterPacket{Loopback(), 13, 8101}));
  early.UDPserverUDPRead(Encode(TRegisterPacket{Loopback(), 13, 8101}));
  EXPECT_EQ(entry(1), TIPlistEntry{});
  EXPECT_EQ(TappevClassTestAccess::Appended(early), 0);
}

TEST_F(ServerReceiveTest, AShortRegistrationIsDropped) {
  // A registration cut to 12 bytes is dropped rather than read past its end.
  server.UDPserverUDPRead(first(Encode(TRegisterPacket{Loopback(), 13, 8101}), 12));
  EXPECT_EQ(entry(1), TIPlistEntry{});
}

}  // namespace
