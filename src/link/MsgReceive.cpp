#include <stdexcept>

#include "MsgDLL.h"
#include "platform/Message.h"

namespace {

// The three link messages that carry a copy of a datagram.
bool carriesCopy(uint32_t msg) { return msg == MSG_TEXT || msg == MSG_DBLE || msg == MSG_VARIABLE; }

// The suite's range of numbered messages that reach the program's decoder.
bool isForwarded(uint32_t msg) { return msg >= 0x8000 && msg <= 0x8096 && !carriesCopy(msg); }

std::vector<uint8_t> copyOf(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

void TappevClass::UDPserverUDPRead(std::span<const uint8_t> AData) {
  if (AData.empty()) return;
  switch (AData[0]) {
    case pkMsg: {
      TMsgPacket packet;
      // Under these numbers the hook looks for a copy, which a numbered message never carries.
      if (Decode(AData, packet) && !carriesCopy(packet.Msg))
        platform::PostMessage(LocAppHandle, packet.Msg, static_cast<int32_t>(packet.WParam),
                              packet.LParam);
      break;
    }
    case pkText:
      if (AData.size() >= kTextPacketSize)
        platform::PostMessage(LocAppHandle, MSG_TEXT, 0, 0, copyOf(AData.first(kTextPacketSize)));
      break;
    case pkDble: {
      TDblePacket packet;
      if (Decode(AData, packet))
        platform::PostMessage(LocAppHandle, packet.Msg, 0, 0, copyOf(AData.first(kDblePacketSize)));
      break;
    }
    case pkVariable: {
      TVariableHeader header;
      std::span<const uint8_t> data;
      if (Decode(AData, header, data))
        platform::PostMessage(LocAppHandle, MSG_VARIABLE, 0, static_cast<int32_t>(AData.size()),
                              copyOf(AData));
      break;
    }
    case pkRegister: {
      TRegisterPacket packet;
      if (TypeInstr == INSTR_SERVER && Decode(AData, packet)) appendRegistration(packet);
      break;
    }
    default:
      break;
  }
}

void TappevClass::appendRegistration(const TRegisterPacket& packet) {
  // Before MsgStart maps the list the registration is dropped; the program repeats it.
  TIPlist* list = pIPlist.load(std::memory_order_acquire);
  if (list == nullptr) return;
  const TIPlistEntry entry{packet.TypeInstr, packet.IP, packet.port};
  for (int i = 0; i < kIPlistEntries; ++i)
    if (ReadEntry(*list, i) == entry) return;
  // The list ends at entry 99; a later program is listed after the server's next start.
  if (iapp.load() >= kIPlistEntries - 1) return;
  WriteEntry(*list, iapp.fetch_add(1) + 1, entry);
}

void TappevClass::AppEventsMessage(platform::TMessage& Msg, bool& Handled) {
  try {
    if (isForwarded(Msg.Msg)) {
      if (MsgStopped) return;
      // A double's copy under a command's number: its WParam would be no parameter at all.
      if (!Msg.Data.empty()) throw std::invalid_argument("A copy under a numbered message");
      if (msgDecode != nullptr) msgDecode(static_cast<int32_t>(Msg.Msg), Msg.WParam, Msg.LParam);
    } else if (Msg.Msg == MSG_TEXT) {
      decodeText(Msg.Data);
    } else if (Msg.Msg == MSG_DBLE) {
      decodeDble(Msg.Data);
    } else if (Msg.Msg == MSG_VARIABLE) {
      decodeVariable(Msg.Data);
    } else {
      return;
    }
    Handled = true;
  } catch (...) {
    // The message goes no further, and the next one is handled as usual.
    Msg.Msg = 0;
    Handled = true;
  }
}

void TappevClass::decodeText(const std::vector<uint8_t>& block) const {
  TTextPacket packet;
  if (block.size() != kTextPacketSize || !Decode(block, packet))
    throw std::invalid_argument("Not a text's copy");
  if (txtDecode != nullptr) txtDecode(packet.Hdr, TextOf(packet));
}

void TappevClass::decodeDble(const std::vector<uint8_t>& block) const {
  TDblePacket packet;
  if (block.size() != kDblePacketSize || !Decode(block, packet))
    throw std::invalid_argument("Not a double's copy");
  if (DbleDecode != nullptr)
    DbleDecode(static_cast<int32_t>(packet.Msg), static_cast<int32_t>(packet.WParam), packet.LParam);
}

void TappevClass::decodeVariable(const std::vector<uint8_t>& block) const {
  TVariableHeader header;
  std::span<const uint8_t> data;
  if (!Decode(block, header, data)) throw std::invalid_argument("Not a block's copy");
  // The decoder gets a copy of its own, as the block's message is freed after it.
  std::vector<uint8_t> copy = copyOf(data);
  if (VariableDecode != nullptr) VariableDecode(header.Hdr, header.WParam, copy.data(), header.dataLen);
}
