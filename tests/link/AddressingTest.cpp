/*
 * Tests the helpers for IPv4 addresses, type groups and ports, each against a table of cases that
 * names its input on failure. An address is a signed 32-bit integer whose top byte is the first
 * octet of the dotted text.
 */
#include "link/Addressing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(AddressingTest, IPToStrGivesTheOctetsFromTheTopByteDown) {
  const struct {
    int32_t ip;
    const char* text;
  } cases[] = {
      {0, "0.0.0.0"},
      {-1, "255.255.255.255"},
      {0x0A000002, "10.0.0.2"},
      {0x7F000001, "127.0.0.1"},
      {static_cast<int32_t>(0xC0A80A01), "192.168.10.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(IPToStr(c.ip), c.text) << c.ip;
}

TEST(AddressingTest, IPFromOctetsTakesEachOctetModulo256) {
  const struct {
    int32_t a, b, c, d;
    int32_t ip;
  } cases[] = {
      {10, 0, 0, 2, 0x0A000002},
      {1, 2, 3, 300, 0x0102032C},  // as 1.2.3.44
      {1, 2, 3, 44, 0x0102032C},
      {-1, 0, 0, 0, static_cast<int32_t>(0xFF000000)},
      {255, 255, 255, 255, -1},
      {256, 512, 0, 1, 1},
  };
  // Each octet is reduced modulo 256 before packing: 300 gives 44 (0x2C), -1 gives 0xFF, and 256
  // and 512 both give 0, so {256, 512, 0, 1} packs to 1.
  for (const auto& c : cases)
    EXPECT_EQ(IPFromOctets(c.a, c.b, c.c, c.d), c.ip) << c.a << "." << c.b << "." << c.c << "." << c.d;
}

TEST(AddressingTest, StrToIPReadsFourDottedNumbersAndGivesZeroForAnythingElse) {
  const struct {
    const char* text;
    int32_t ip;
  } cases[] = {
      {"10.0.0.2", 0x0A000002},
      {"127.0.0.1", 0x7F000001},
      {"255.255.255.255", -1},
      {"10.0.0.256", 0x0A000000},
      {"1.2.3.-1", 0x010203FF},
      {"+1.2.3.4", 0x01020304},
      {" 1.2.3.4 ", 0x01020304},          // blanks around the text
      {"1 .2.3.4", 0x01020304},           // a blank ends an item
      {"\"1\".2.3.4", 0x01020304},        // a quoted item
      {"1.2.3", 0},                       // three items
      {"1.2.3.4.5", 0},                   // five items
      {"1.2.3.", 0},                      // the empty fourth item is no number
      {"1..3.4", 0},
      {"a.b.c.d", 0},
      {"1.2.3.4x", 0},
      {"1.2.3.99999999999", 0},           // beyond 32 bits
      {"1.2.3.+-4", 0},
      {"", 0},
      {"1 2.3.4", 0x01020304},            // a blank separates items as "." does
  };
  for (const auto& c : cases) EXPECT_EQ(StrToIP(c.text), c.ip) << '"' << c.text << '"';
}

// Reach runs one way: sending to 25 reaches a program of type 4, but sending to 4 reaches only
// type 4.
TEST(AddressingTest, InstrInGroupReachesTheTypeItselfAndTheMembersOfItsGroup) {
  const struct {
    int32_t T;
    std::vector<int32_t> reached;
  } cases[] = {
      {25, {4, 5, 8, 9, 11, 12, 25, 26}},
      {16, {16, 27, 28, 29, 30, 31, 32, 33}},
      {4, {4}},   // membership runs one way
      {27, {27}},
      {13, {13}},
      {1, {1}},
      {0, {0}},
  };
  // Sweeping A from -1 to 40 checks that every type not listed is refused, including negative
  // types and types above the largest one listed.
  for (const auto& c : cases)
    for (int32_t A = -1; A <= 40; ++A) {
      const bool expected = std::find(c.reached.begin(), c.reached.end(), A) != c.reached.end();
      EXPECT_EQ(InstrInGroup(c.T, A), expected) << "send to " << c.T << ", program of type " << A;
    }
}

TEST(AddressingTest, SendersUseTheLow16BitsOfAListedPort) {
  const struct {
    int32_t port;
    uint16_t used;
  } cases[] = {{8100, 8100}, {-1, 65535}, {70000, 4464}, {65536, 0}, {0, 0}};
  // Only the low 16 bits are kept: 70000 - 65536 = 4464, and -1 gives 65535.
  for (const auto& c : cases) EXPECT_EQ(UdpPort(c.port), c.used) << c.port;
}

}  // namespace
