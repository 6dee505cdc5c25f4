/*
 * Sends the link's messages as UDP datagrams to every reachable program of an instrument group
 * listed in the shared program list, and has non-server programs register with the server on each
 * timer tick. Each public sender runs its work through attempt, so a failure either becomes a -1
 * result or is dropped silently. SendInstrMsg and SendInstrText first hand the message to an
 * installed recorder, if there is one, in place of sending. SetSendRecorder swaps that recorder,
 * and TSentRecord with its printer describes what was recorded.
 */
#include <ostream>

#include "MsgDLL.h"
#include "platform/UdpClient.h"

namespace {

// A function-local static, so the recorder exists on first use from any caller; a recorder that
// tests false lets messages go out over the link.
TSendRecorder& installedRecorder() {
  static TSendRecorder recorder;
  return recorder;
}

// Runs step; a failure ends it and is dropped, as every send and registration does.
template <class TStep>
bool attempt(TStep step) {
  try {
    step();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void TappevClass::GetInstrAddresses(int32_t instr, aTIP_PORT& list) {
  // Cleared first, so a throw below leaves the list empty rather than holding stale addresses.
  list.clear();
  TIPlist* shared = pIPlist.load(std::memory_order_acquire);
  if (shared == nullptr) throw std::runtime_error("The program list is not mapped");
  // Every one of the kIPlistEntries slots is checked; only entries that are in the group instr and
  // reachable are added.
  for (int i = 0; i < kIPlistEntries; ++i) {
    const TIPlistEntry entry = ReadEntry(*shared, i);
    if (InstrInGroup(instr, entry.TypeInstr) && IsReachable(entry))
      list.push_back({IPToStr(entry.IP), entry.port});
  }
}

void TappevClass::sendToInstr(int32_t instr, std::span<const uint8_t> datagram) {
  aTIP_PORT recipients;
  GetInstrAddresses(instr, recipients);
  // The addresses are gathered first, so an unmapped list is reported before a closed link.
  if (UDPclient == nullptr) throw std::runtime_error("The link is closed");
  // Every recipient gets the same datagram; when there are none, nothing is sent and no error
  // arises.
  for (const TIP_PORT& recipient : recipients)
    UDPclient->SendBuffer(recipient.IP, UdpPort(recipient.port), datagram);
}

long double TappevClass::SendMsg(int32_t instr, uint32_t Msg, uint32_t WParam, int32_t LParam) {
  // Any exception from encoding or sending gives -1. A result of 0 only means nothing threw, even
  // when no recipient was listed.
  return attempt([&] { sendToInstr(instr, Encode(TMsgPacket{Msg, WParam, LParam})); }) ? 0 : -1;
}

long double TappevClass::SendMsgDouble(int32_t instr, uint32_t Msg, uint32_t WParam,
                                       double LParam) {
  return attempt([&] { sendToInstr(instr, Encode(TDblePacket{Msg, WParam, LParam})); }) ? 0 : -1;
}

void TappevClass::SendCopyDataMsg(int32_t instr, int32_t Hdr, const char* Txt) {
  // The result of attempt is discarded, so the caller cannot see whether the text went out.
  attempt([&] { sendToInstr(instr, Encode(MakeTextPacket(Hdr, Txt))); });
}

void TappevClass::SendVariableMsg(int32_t instr, int32_t Hdr, int32_t WParam, const uint8_t* data,
                                  int32_t dataLen) {
  attempt([&] {
    // Rejects a negative length, and a null buffer with a positive length. A zero length with null
    // data becomes an empty block with dataLen 0.
    if (dataLen < 0 || (dataLen > 0 && data == nullptr)) throw std::invalid_argument("dataLen");
    const std::span<const uint8_t> block(data, static_cast<size_t>(dataLen));
    sendToInstr(instr, Encode(TVariableHeader{Hdr, WParam, dataLen}, block));
  });
}

void TappevClass::RegisterToServer() {
  attempt([&] {
    TIPlist* list = pIPlist.load(std::memory_order_acquire);
    // An unmapped list or a closed link ends the registration quietly, without sending.
    if (list == nullptr || UDPclient == nullptr) return;
    // Entry 0 of the list holds the server's address.
    const TIPlistEntry server = ReadEntry(*list, 0);
    if (!IsReachable(server)) return;  // no server has started since the list was made
    UDPclient->SendBuffer(IPToStr(server.IP), UdpPort(server.port),
                          Encode(TRegisterPacket{localIP, TypeInstr, UDPserver_port}));
  });
}

void TappevClass::TimerTimer() {
  // Repeated on every tick, so a registration the server dropped is sent again on a later tick.
  if (TypeInstr != INSTR_SERVER) RegisterToServer();
}

long double SendInstrMsg(int32_t instr, int32_t Msg, int32_t WParam, int32_t LParam) {
  // With a recorder installed, nothing goes out and the result is always 0. Without one, a missing
  // appev gives -1.
  if (installedRecorder()) {
    installedRecorder()(TSentRecord::Message(instr, Msg, WParam, LParam));
    return 0;
  }
  if (appev == nullptr) return -1;
  return appev->SendMsg(instr, static_cast<uint32_t>(Msg), static_cast<uint32_t>(WParam), LParam);
}

void SendInstrText(int32_t instr, int32_t Hdr, const char* Txt) {
  if (installedRecorder()) {
    // A null text is recorded as an empty string.
    installedRecorder()(TSentRecord::Text(instr, Hdr, Txt == nullptr ? "" : Txt));
    return;
  }
  if (appev != nullptr) appev->SendCopyDataMsg(instr, Hdr, Txt);
}

TSentRecord TSentRecord::Message(int32_t instr, int32_t Msg, int32_t WParam, int32_t LParam) {
  return TSentRecord{false, instr, Msg, WParam, LParam, {}};
}

TSentRecord TSentRecord::Text(int32_t instr, int32_t Hdr, std::string Txt) {
  return TSentRecord{true, instr, Hdr, 0, 0, std::move(Txt)};
}

std::ostream& operator<<(std::ostream& out, const TSentRecord& record) {
  out << "to " << record.instr << ": ";
  // Text records print the header and the quoted text. Messages print Msg in hex, so 32768 prints
  // as "msg 0x8000"; std::dec then puts the stream back to decimal.
  if (record.isText) return out << "text " << record.Msg << " \"" << record.Txt << "\"";
  return out << "msg 0x" << std::hex << record.Msg << std::dec << " " << record.WParam << " "
             << record.LParam;
}

TSendRecorder SetSendRecorder(TSendRecorder recorder) {
  // Returns the previous recorder so a test can put it back; installing an empty one goes back to
  // sending.
  TSendRecorder previous = std::move(installedRecorder());
  installedRecorder() = std::move(recorder);
  return previous;
}
