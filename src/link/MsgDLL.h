#pragma once
// The suite's message link (unit MsgDLL): every program of the suite, the server (type 1)
// included, runs one link object. It listens on the first free UDP port from 8100 to 9000, maps
// the shared program list, registers with the server every second (or, in the server, keeps the
// list), sends messages to programs by instrument type, and hands received messages to the
// program's decoders on the main thread, in arrival order.
//
// Threads: everything here runs on the main thread, except UDPserverUDPRead, which runs on the
// link's listener thread. The decoders are called on the main thread.
// Ownership: MsgInit makes the one link object (appev) and MsgStop frees it. The link object owns
// its UDP server and client, timer, hook, the mapping of the list and the port mutex. The
// decoders belong to the calling program.
//
// Starting a link: MsgInit(app, type, decoder, textDecoder or nullptr, window, nullptr, nullptr)
// once the application object exists, and MsgStop(nullptr) before it goes. Tests that start real
// links set VORN_IPC_TAG to a value of their own first, so that their list and port mutexes meet
// no other run (ports are shared by the whole machine: a port in use is skipped).
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/Addressing.h"
#include "link/Datagrams.h"
#include "link/IPlist.h"

class QCoreApplication;
class QObject;
class QTimer;
namespace platform {
class TApplicationEvents;
class TMessage;
class TNamedMutex;
class TSharedMemory;
class TUdpClient;
class TUdpServer;
}  // namespace platform

// The program's decoders, plain functions called on the main thread.
using pmsgDataDecode = void (*)(int32_t msg, int32_t wparam, int32_t laparam);
using pmsgTextDecode = void (*)(int32_t msg, const QString& text);
using pmsgDbleDecode = void (*)(int32_t msg, int32_t wparam, double lparam);
using pmsgVariableDecode = void (*)(int32_t msg, int32_t wparam, const uint8_t* data, int32_t len);

// The ports searched for a free one, and the prefix of their mutexes' names.
inline constexpr int kFirstLinkPort = 8100;
inline constexpr int kLastLinkPort = 9000;
inline constexpr const char* kPortMutexPrefix = "VORN_UDP_Port_Mutex_";

class TappevClass {
 public:
  // Creates the UDP client and starts the registration timer (1000 ms). Main thread, with the
  // application object in existence.
  TappevClass();
  // Removes the hook, then takes down whatever MsgClose has not.
  ~TappevClass();
  TappevClass(const TappevClass&) = delete;
  TappevClass& operator=(const TappevClass&) = delete;

  // Claims a port under its mutex and starts the UDP server on it, maps the list (found empty
  // when no other program has it mapped, so that nothing a suite that has ended left in it is
  // used), then either clears the list and writes entry 0 (the server) or registers with the
  // server. app and ppfd are not used. Received messages are posted to AppHandle. A list that
  // cannot be mapped (one that another user made included) is reported; the link then runs
  // without it, as it does, unreported, when a close signal (platform::CloseSignalled) ends its
  // wait for another program that holds the list's lock.
  void MsgStart(QCoreApplication** app, int32_t is_Type, void* ppfd, QObject* AppHandle);
  // Stops the timer, frees the client, stops the server, unmaps the list, then gives up the
  // port's mutex.
  void MsgClose();

  // Sends to every listed program of type instr (and the members of a group). SendMsg and
  // SendMsgDouble give 0 when done and -1 when a failure ended the send; the others drop it.
  long double SendMsg(int32_t instr, uint32_t Msg, uint32_t WParam, int32_t LParam);
  long double SendMsgDouble(int32_t instr, uint32_t Msg, uint32_t WParam, double LParam);
  // Txt: zero-terminated 8-bit text, null for an empty one; at most its first 255 bytes go out.
  void SendCopyDataMsg(int32_t instr, int32_t Hdr, const char* Txt);
  // data must hold dataLen bytes; a negative dataLen sends nothing.
  void SendVariableMsg(int32_t instr, int32_t Hdr, int32_t WParam, const uint8_t* data,
                       int32_t dataLen);
  // Sends this program's address, type and port to the server of entry 0, unless entry 0 has no
  // address or port. Failures are dropped.
  void RegisterToServer();
  // The registration timer's handler: registers, except in the server.
  void TimerTimer();
  // Fills list with the recipients of a send to instr, in entry order: the matching entries that
  // have an address and a port. Throws when the list is not mapped.
  void GetInstrAddresses(int32_t instr, aTIP_PORT& list);

  // The UDP server's read handler, on the listener thread: posts each datagram to the
  // application window as a message (a text, double or block as a copy in the message's Data),
  // and in the server lists a registering program. Datagrams shorter than their kind, blocks
  // whose length does not fit, and numbered messages under the numbers of the three copies are
  // dropped.
  void UDPserverUDPRead(std::span<const uint8_t> AData);
  // The hook, on the main thread: hands numbered messages of the suite's range (0x8000 to
  // 0x8096, less the three copies) to msgDecode and unpacks texts, doubles and blocks for their
  // decoders; each of these is then handled. A failure, a decoder's included, makes the message
  // a handled null message (number 0).
  void AppEventsMessage(platform::TMessage& Msg, bool& Handled);

  // The hook's installation; freeing it removes the hook.
  std::unique_ptr<platform::TApplicationEvents> appevents;

 private:
  friend class TappevClassTestAccess;  // tests only
  friend void MsgInit(QCoreApplication*, int32_t, pmsgDataDecode, pmsgTextDecode, QObject*, void*,
                      void*);

  void searchPort();
  TIPlist* mapList();
  void initServerList(TIPlist& list);
  void sendToInstr(int32_t instr, std::span<const uint8_t> datagram);
  void appendRegistration(const TRegisterPacket& packet);
  void decodeText(const std::vector<uint8_t>& block) const;
  void decodeDble(const std::vector<uint8_t>& block) const;
  void decodeVariable(const std::vector<uint8_t>& block) const;

  std::unique_ptr<platform::TUdpServer> UDPserver;
  std::unique_ptr<platform::TUdpClient> UDPclient;
  std::unique_ptr<platform::TSharedMemory> mhdle_IPlist;
  std::atomic<TIPlist*> pIPlist{nullptr};  // set while the listener may run
  int32_t localIP = 0;
  int32_t TypeInstr = -1;             // set before the listener starts
  std::unique_ptr<platform::TNamedMutex> portMutex;
  QObject* LocAppHandle = nullptr;    // set before the listener starts
  int32_t UDPserver_port = -1;
  std::atomic<int32_t> iapp{0};       // listener thread
  std::unique_ptr<QTimer> Timer;
  pmsgDataDecode msgDecode = nullptr;
  pmsgTextDecode txtDecode = nullptr;
  pmsgDbleDecode DbleDecode = nullptr;
  pmsgVariableDecode VariableDecode = nullptr;
};

// The program's link object: null before MsgInit and after MsgStop. Main thread; read only
// outside this unit.
extern TappevClass* appev;
// Set by MsgStop and never cleared: while set, the hook forwards no numbered message.
extern bool MsgStopped;

// Starts the link as instrument type is_Type with the program's decoders (txtDecode may be
// null); window, ppfd and the last pointer are not used. Installs the hook on app before the
// server starts. Once per run.
void MsgInit(QCoreApplication* app, int32_t is_Type, pmsgDataDecode msgDecode,
             pmsgTextDecode txtDecode, QObject* window, void* ppfd, void* reserved);
// Takes the link down and frees it; from then on no numbered message is forwarded. app is not
// used. Once, after MsgInit.
void MsgStop(void* app);

// This host's IPv4 address (its name's first IPv4 address) in integer form; 0 when unknown.
int32_t GetLocalIP();

// Send to every program of type instr through the link: SendMsg's result, or -1 while the link is
// not started (nothing is sent). Txt as for SendCopyDataMsg.
long double SendInstrMsg(int32_t instr, int32_t Msg, int32_t WParam, int32_t LParam);
void SendInstrText(int32_t instr, int32_t Hdr, const char* Txt);

// Test seam: while a recorder is set, every SendInstrMsg and SendInstrText call is handed to it
// on the calling (main) thread, in call order, and nothing is sent; SendInstrMsg then gives 0,
// whether the link is started or not. Other parts' tests use it to check their reports.
struct TSentRecord {
  bool isText = false;  // SendInstrText
  int32_t instr = 0;
  int32_t Msg = 0;      // a text's header number
  int32_t WParam = 0;   // 0 for a text
  int32_t LParam = 0;   // 0 for a text
  std::string Txt;      // the text as given (null as empty); empty for a numbered message
  bool operator==(const TSentRecord&) const = default;

  static TSentRecord Message(int32_t instr, int32_t Msg, int32_t WParam, int32_t LParam);
  static TSentRecord Text(int32_t instr, int32_t Hdr, std::string Txt);
};
std::ostream& operator<<(std::ostream& out, const TSentRecord& record);

using TSendRecorder = std::function<void(const TSentRecord& record)>;
// Sets the recorder (an empty one ends recording) and gives the previous one.
TSendRecorder SetSendRecorder(TSendRecorder recorder);
