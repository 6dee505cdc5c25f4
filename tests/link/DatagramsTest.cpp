/*
 * Tests the wire form of the link packets. Encode writes a kind byte (1 message, 2 text, 3 double,
 * 4 block, 5 registration) followed by little-endian fields. Decode reads them back, refusing
 * input that is too short or starts with another kind byte. The zeros and + helpers build the
 * expected byte vectors.
 */
#include "link/Datagrams.h"

#include <gtest/gtest.h>

#include <string>

#include "link/Addressing.h"

namespace {

using TBytes = std::vector<uint8_t>;

TBytes zeros(size_t n) { return TBytes(n, 0); }
// a is taken by value, so appending b leaves the caller's vector as it was.
TBytes operator+(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DatagramsTest, EachKindLeavesByteForByteLittleEndian) {
  const uint8_t block[] = {0xAA, 0xBB, 0xCC};
  const struct {
    const char* name;
    TBytes bytes;
    TBytes expected;
  } cases[] = {
      {"numbered message", Encode(TMsgPacket{0x8055, 0, 1}),
       {1, 0x55, 0x80, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"numbered message, top bits", Encode(TMsgPacket{0xFFFFFFFF, 0x12345678, -2}),
       {1, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"double, reserved bytes zero", Encode(TDblePacket{0x8065, 7, 1.0}),
       {3, 0x65, 0x80, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"block", Encode(TVariableHeader{0x1234, -1, 3}, block),
       {4, 0x34, 0x12, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC}},
      {"empty block", Encode(TVariableHeader{5, 6, 0}, {}), {4, 5, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0}},
      {"registration of 10.0.0.2", Encode(TRegisterPacket{IPFromOctets(10, 0, 0, 2), 13, 8101}),
       {5, 0x02, 0x00, 0x00, 0x0A, 13, 0, 0, 0, 0xA5, 0x1F, 0, 0}},
      {"registration without a port", Encode(TRegisterPacket{0, 24, -1}),
       {5, 0, 0, 0, 0, 24, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"text of 10 bytes", Encode(MakeTextPacket(0x8040, "Gear horn!")),
       TBytes{2, 0x40, 0x80, 0, 0, 10, 'G', 'e', 'a', 'r', ' ', 'h', 'o', 'r', 'n', '!'} + zeros(246)},
      {"empty text", Encode(MakeTextPacket(-1, "")), TBytes{2, 0xFF, 0xFF, 0xFF, 0xFF, 0} + zeros(256)},
      {"null text", Encode(MakeTextPacket(7, nullptr)), TBytes{2, 7, 0, 0, 0, 0} + zeros(256)},
      {"8-bit text unchanged", Encode(MakeTextPacket(1, "caf\xE9")),
       TBytes{2, 1, 0, 0, 0, 4, 'c', 'a', 'f', 0xE9} + zeros(252)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bytes, c.expected) << c.name;
}

// Text beyond 255 bytes is dropped, because the length byte tops out at 255; the 256th byte of the
// text field stays zero.
TEST(DatagramsTest, TextsTravelWholeUpTo255BytesAndLongerOnesAreCutTo255) {
  const struct {
    size_t length;
    uint8_t TxtLen;
  } cases[] = {{255, 255}, {256, 255}, {300, 255}, {1000, 255}};
  for (const auto& c : cases) {
    const std::string text(c.length, 'x');
    const TBytes bytes = Encode(MakeTextPacket(0, text.c_str()));
    ASSERT_EQ(bytes.size(), kTextPacketSize);
    // Byte 5 is the length byte, after the kind byte and the 4-byte header.
    EXPECT_EQ(bytes[5], c.TxtLen) << c.length;
    EXPECT_EQ(TBytes(bytes.begin() + 6, bytes.end()), TBytes(c.TxtLen, 'x') + zeros(256 - c.TxtLen))
        << c.length;
  }
}

TEST(DatagramsTest, DecodeReadsWhatEncodeWroteAndRefusesShortOrForeignBytes) {
  const TBytes msg = Encode(TMsgPacket{0x803E, 12, -3});
  TMsgPacket m;
  ASSERT_TRUE(Decode(msg, m));
  EXPECT_EQ(m.Msg, 0x803Eu);
  EXPECT_EQ(m.WParam, 12u);
  EXPECT_EQ(m.LParam, -3);
  // Each short input is one byte below the packet's size: 12 of 13 for a message, 20 of 21 for a
  // double, 261 of 262 for a text. Extra trailing bytes are accepted, as the registration with a
  // ninth byte appended shows.
  EXPECT_FALSE(Decode(std::span(msg).first(12), m));
  EXPECT_FALSE(Decode(Encode(TRegisterPacket{}), m));  // kind 5 is no numbered message

  TDblePacket d;
  ASSERT_TRUE(Decode(Encode(TDblePacket{0x8065, 9, -2.5}), d));
  EXPECT_EQ(d.LParam, -2.5);
  const TBytes dble = Encode(TDblePacket{});
  EXPECT_FALSE(Decode(std::span(dble).first(20), d));

  TRegisterPacket r;
  ASSERT_TRUE(Decode(Encode(TRegisterPacket{0x0A000002, 13, 8100}) + TBytes{9}, r));
  EXPECT_EQ(r.IP, 0x0A000002);
  EXPECT_EQ(r.TypeInstr, 13);
  EXPECT_EQ(r.port, 8100);

  TTextPacket t;
  ASSERT_TRUE(Decode(Encode(MakeTextPacket(0x8040, "abc")), t));
  EXPECT_EQ(t.Hdr, 0x8040);
  EXPECT_EQ(TextOf(t), "abc");
  const TBytes text = Encode(MakeTextPacket(0, "abc"));
  EXPECT_FALSE(Decode(std::span(text).first(261), t));
}

// A block header is 13 bytes, with dataLen at offsets 9 to 12. A negative length, or one above the
// bytes that follow (INT32_MAX included), is refused; a shorter one takes only its own bytes.
TEST(DatagramsTest, ABlockIsTakenOnlyWhenItsLengthFitsTheBytesAfterTheHeader) {
  const struct {
    int32_t dataLen;
    size_t after;  // bytes after the header
    bool taken;
  } cases[] = {
      {0, 0, true}, {3, 3, true}, {2, 3, true},  // bytes past the block are not part of it
      {4, 3, false}, {-1, 3, false}, {INT32_MIN, 0, false}, {INT32_MAX, 3, false},
  };
  for (const auto& c : cases) {
    TBytes bytes = TBytes{4, 1, 0, 0, 0, 2, 0, 0, 0} + zeros(4) + TBytes(c.after, 0x5A);
    // Writes dataLen little-endian over the four zero bytes at offsets 9 to 12.
    for (int i = 0; i < 4; ++i) bytes[9 + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.dataLen) >> (8 * i));
    TVariableHeader header;
    std::span<const uint8_t> data;
    ASSERT_EQ(Decode(bytes, header, data), c.taken) << c.dataLen << " of " << c.after;
    if (c.taken) {
      EXPECT_EQ(data.size(), static_cast<size_t>(c.dataLen));
    }
  }
  TVariableHeader header;
  std::span<const uint8_t> data;
  // Twelve bytes are one short of the block header, so nothing is read.
  EXPECT_FALSE(Decode(TBytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, header, data));  // 12 bytes
}

// TextOf stops at TxtLen or at the first zero byte, whichever comes first. Each byte becomes the
// character with the same code, so 0xE9 gives U+00E9.
TEST(DatagramsTest, TextOfTakesTxtLenBytesUpToTheFirstZeroEachAsTheCharacterOfItsCode) {
  const struct {
    uint8_t TxtLen;
    TBytes txt;
    QString text;
  } cases[] = {
      {0, {'a', 'b'}, ""},
      {3, {'a', 'b', 'c', 'd'}, "abc"},
      {6, {'a', 'b', 'c', 0, 'e', 'f'}, "abc"},
      {2, {0xE9, 0xFF}, QString(QChar(0xE9)) + QChar(0xFF)},
      {255, TBytes(256, 'z'), QString(255, 'z')},
  };
  for (const auto& c : cases) {
    TTextPacket packet;
    packet.TxtLen = c.TxtLen;
    // The last case copies 256 bytes, filling the whole text field, while TxtLen 255 limits what
    // is read.
    std::copy(c.txt.begin(), c.txt.end(), packet.Txt.begin());
    EXPECT_EQ(TextOf(packet), c.text) << int{c.TxtLen};
  }
}

}  // namespace
