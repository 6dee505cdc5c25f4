/*
 * Encodes and decodes the link's datagrams. TWriter puts the kind byte first, then appends each
 * field lowest byte first whatever the host's byte order; TReader reads fields back the same way
 * from byte 1. TReader checks no bounds, so each Decode calls fits first to keep its reads inside
 * bytes.
 */
#include "Datagrams.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

class TWriter {
 public:
  TWriter(TPacketKind kind, size_t size) {
    bytes_.reserve(size);
    bytes_.push_back(kind);
  }
  TWriter& u32(uint32_t v) {
    // Lowest byte first: 0x8065 goes out as 65 80 00 00.
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(v >> shift));
    return *this;
  }
  TWriter& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  TWriter& f64(double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    // The double's low 32 bits go first, so its 8 bytes are little-endian like the integers.
    return u32(static_cast<uint32_t>(bits)).u32(static_cast<uint32_t>(bits >> 32));
  }
  TWriter& raw(std::span<const uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  // Moves the bytes out and leaves the writer empty, so it is called once, last.
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

class TReader {
 public:
  explicit TReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint32_t u32() {
    uint32_t v = 0;
    for (int shift = 0; shift < 32; shift += 8) v |= uint32_t{bytes_[pos_++]} << shift;
    return v;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  double f64() {
    const uint64_t low = u32();
    // low is read into its own variable first because the evaluation order of the two operands of
    // | is unspecified.
    return std::bit_cast<double>(low | uint64_t{u32()} << 32);
  }
  uint8_t u8() { return bytes_[pos_++]; }
  void skip(size_t n) { pos_ += n; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 1;  // past the kind
};

bool fits(std::span<const uint8_t> bytes, TPacketKind kind, size_t size) {
  return bytes.size() >= size && bytes[0] == kind;
}

}  // namespace

std::vector<uint8_t> Encode(const TMsgPacket& packet) {
  // 1 + 4 + 4 + 4 = 13 bytes, kMsgPacketSize.
  return TWriter(pkMsg, kMsgPacketSize).u32(packet.Msg).u32(packet.WParam).i32(packet.LParam).take();
}

std::vector<uint8_t> Encode(const TTextPacket& packet) {
  TWriter writer(pkText, kTextPacketSize);
  // All 256 bytes of Txt go out whatever TxtLen says: 1 + 4 + 1 + 256 = 262 bytes.
  writer.i32(packet.Hdr).raw(std::span(&packet.TxtLen, 1)).raw(packet.Txt);
  return writer.take();
}

std::vector<uint8_t> Encode(const TDblePacket& packet) {
  // 1 + 4 + 4 + 4 reserved + 8 = 21 bytes.
  return TWriter(pkDble, kDblePacketSize).u32(packet.Msg).u32(packet.WParam).u32(0).f64(packet.LParam).take();
}

std::vector<uint8_t> Encode(const TVariableHeader& header, std::span<const uint8_t> data) {
  TWriter writer(pkVariable, kVariableHeaderSize + data.size());
  writer.i32(header.Hdr).i32(header.WParam).i32(header.dataLen).raw(data);
  return writer.take();
}

std::vector<uint8_t> Encode(const TRegisterPacket& packet) {
  return TWriter(pkRegister, kRegisterPacketSize).i32(packet.IP).i32(packet.TypeInstr).i32(packet.port).take();
}

bool Decode(std::span<const uint8_t> bytes, TMsgPacket& packet) {
  if (!fits(bytes, pkMsg, kMsgPacketSize)) return false;
  TReader reader(bytes);
  packet.Msg = reader.u32();
  packet.WParam = reader.u32();
  packet.LParam = reader.i32();
  return true;
}

bool Decode(std::span<const uint8_t> bytes, TTextPacket& packet) {
  if (!fits(bytes, pkText, kTextPacketSize)) return false;
  TReader reader(bytes);
  packet.Hdr = reader.i32();
  packet.TxtLen = reader.u8();
  // The text starts at byte 6 (kind 1, Hdr 4, TxtLen 1); all 256 bytes are copied whatever TxtLen
  // holds.
  std::copy_n(bytes.begin() + 6, kTextCapacity, packet.Txt.begin());
  return true;
}

bool Decode(std::span<const uint8_t> bytes, TDblePacket& packet) {
  if (!fits(bytes, pkDble, kDblePacketSize)) return false;
  TReader reader(bytes);
  packet.Msg = reader.u32();
  packet.WParam = reader.u32();
  reader.skip(4);
  packet.LParam = reader.f64();
  return true;
}

bool Decode(std::span<const uint8_t> bytes, TRegisterPacket& packet) {
  if (!fits(bytes, pkRegister, kRegisterPacketSize)) return false;
  TReader reader(bytes);
  packet.IP = reader.i32();
  packet.TypeInstr = reader.i32();
  packet.port = reader.i32();
  return true;
}

bool Decode(std::span<const uint8_t> bytes, TVariableHeader& header,
            std::span<const uint8_t>& data) {
  if (!fits(bytes, pkVariable, kVariableHeaderSize)) return false;
  TReader reader(bytes);
  header.Hdr = reader.i32();
  header.WParam = reader.i32();
  header.dataLen = reader.i32();
  // Cannot wrap: fits has already shown at least 13 bytes.
  const size_t after = bytes.size() - kVariableHeaderSize;
  // For example 20 bytes leave 7 after the header, so dataLen 8 is refused.
  if (header.dataLen < 0 || static_cast<size_t>(header.dataLen) > after) return false;
  // data points into bytes, so it is valid only while the caller's buffer is.
  data = bytes.subspan(kVariableHeaderSize, static_cast<size_t>(header.dataLen));
  return true;
}

TTextPacket MakeTextPacket(int32_t Hdr, const char* Txt) {
  TTextPacket packet;
  packet.Hdr = Hdr;
  // Capped at 255 so the length fits TxtLen; bytes past it stay zero from Txt's initialisation.
  const size_t length = Txt == nullptr ? 0 : std::min(std::strlen(Txt), kMaxTextLength);
  packet.TxtLen = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(packet.Txt.data(), Txt, length);
  return packet;
}

QString TextOf(const TTextPacket& packet) {
  QString text;
  for (size_t i = 0; i < packet.TxtLen && packet.Txt[i] != 0; ++i)
    text.append(QChar(static_cast<char16_t>(packet.Txt[i])));
  return text;
}
