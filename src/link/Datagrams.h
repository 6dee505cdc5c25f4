#pragma once
// The five datagram kinds of the suite's message link, byte for byte: packed, every integer 32
// bits little-endian, the double an IEEE 754 little-endian value, byte 0 the kind.
// Pure functions; any thread.
#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

enum TPacketKind : uint8_t { pkMsg = 1, pkText = 2, pkDble = 3, pkVariable = 4, pkRegister = 5 };

// Link messages that carry a copy of a received datagram.
inline constexpr uint32_t MSG_TEXT = 0x805B;
inline constexpr uint32_t MSG_DBLE = 0x8065;
inline constexpr uint32_t MSG_VARIABLE = 0x8067;

// Sizes on the wire.
inline constexpr size_t kMsgPacketSize = 13;
inline constexpr size_t kTextPacketSize = 262;
inline constexpr size_t kDblePacketSize = 21;
inline constexpr size_t kVariableHeaderSize = 13;
inline constexpr size_t kRegisterPacketSize = 13;
inline constexpr size_t kTextCapacity = 256;
// The longest text sent: TxtLen must hold the length exactly.
inline constexpr size_t kMaxTextLength = 255;

// Kind 1: a numbered window message.
struct TMsgPacket {
  uint32_t Msg = 0;
  uint32_t WParam = 0;
  int32_t LParam = 0;
};

// Kind 2: a text with a header number.
struct TTextPacket {
  int32_t Hdr = 0;
  uint8_t TxtLen = 0;
  std::array<uint8_t, kTextCapacity> Txt{};
};

// Kind 3: a numbered message with a double value. Bytes 9 to 12 are reserved; sent as zeros.
struct TDblePacket {
  uint32_t Msg = 0;
  uint32_t WParam = 0;
  double LParam = 0;
};

// Kind 4: the header ahead of a block of dataLen bytes.
struct TVariableHeader {
  int32_t Hdr = 0;
  int32_t WParam = 0;
  int32_t dataLen = 0;
};

// Kind 5: a program announces its address, type and listening port to the server.
struct TRegisterPacket {
  int32_t IP = 0;
  int32_t TypeInstr = 0;
  int32_t port = 0;
};

std::vector<uint8_t> Encode(const TMsgPacket& packet);
std::vector<uint8_t> Encode(const TTextPacket& packet);
std::vector<uint8_t> Encode(const TDblePacket& packet);
std::vector<uint8_t> Encode(const TVariableHeader& header, std::span<const uint8_t> data);
std::vector<uint8_t> Encode(const TRegisterPacket& packet);

// Each Decode reads a datagram of its kind: false when bytes is shorter than the kind's size or
// byte 0 names another kind. Bytes past the kind's size are not read.
bool Decode(std::span<const uint8_t> bytes, TMsgPacket& packet);
bool Decode(std::span<const uint8_t> bytes, TTextPacket& packet);
bool Decode(std::span<const uint8_t> bytes, TDblePacket& packet);
bool Decode(std::span<const uint8_t> bytes, TRegisterPacket& packet);
// Also false when dataLen is negative or larger than the bytes after the header; data then
// views the dataLen bytes of the block inside bytes.
bool Decode(std::span<const uint8_t> bytes, TVariableHeader& header,
            std::span<const uint8_t>& data);

// A text packet holding the first 255 bytes at most of the zero-terminated Txt (null: empty).
TTextPacket MakeTextPacket(int32_t Hdr, const char* Txt);
// The text of a packet: at most TxtLen bytes, up to the first zero, each byte the character of
// the same code.
QString TextOf(const TTextPacket& packet);
