#include "MsgDLL.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <vector>

#include "platform/ApplicationEvents.h"
#include "platform/ApplicationWindow.h"
#include "platform/ErrorReporter.h"
#include "platform/Message.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"
#include "platform/SignalClose.h"
#include "platform/UdpClient.h"
#include "platform/UdpServer.h"

TappevClass* appev = nullptr;
bool MsgStopped = false;

namespace {

// Mutexes of ports that an outside program had bound: kept until the program ends, so that the
// suite's other programs skip those ports too.
std::vector<std::unique_ptr<platform::TNamedMutex>>& keptPortMutexes() {
  static std::vector<std::unique_ptr<platform::TNamedMutex>> kept;
  return kept;
}

// The mutex of port, when this call created it and has acquired it.
std::unique_ptr<platform::TNamedMutex> claimPortMutex(int port) {
  bool exists = false;
  std::unique_ptr<platform::TNamedMutex> mutex;
  try {
    mutex = platform::TNamedMutex::Create(kPortMutexPrefix + std::to_string(port), false, &exists);
  } catch (const std::exception&) {
    return nullptr;
  }
  // A port whose mutex exists belongs to another program of the suite, listening or not.
  if (exists || mutex->Wait(10) != platform::TNamedMutex::TWaitResult::Acquired) return nullptr;
  return mutex;
}

}  // namespace

TappevClass::TappevClass()
    : UDPclient(std::make_unique<platform::TUdpClient>()), Timer(std::make_unique<QTimer>()) {
  Timer->setInterval(1000);
  QObject::connect(Timer.get(), &QTimer::timeout, [this] { TimerTimer(); });
  Timer->start();
}

TappevClass::~TappevClass() {
  appevents.reset();
  MsgClose();
}

void TappevClass::MsgStart(QCoreApplication** /*app*/, int32_t is_Type, void* /*ppfd*/,
                           QObject* AppHandle) {
  TypeInstr = is_Type;
  LocAppHandle = AppHandle;
  localIP = GetLocalIP();
  UDPserver = std::make_unique<platform::TUdpServer>(
      [this](std::span<const uint8_t> data) { UDPserverUDPRead(data); });
  searchPort();
  TIPlist* list = mapList();
  // The listener sees the list only once the server has reset it, so that no registration
  // arriving meanwhile is appended and then wiped.
  if (list != nullptr && TypeInstr == INSTR_SERVER) initServerList(*list);
  pIPlist.store(list, std::memory_order_release);
  if (TypeInstr != INSTR_SERVER) RegisterToServer();
}

void TappevClass::searchPort() {
  for (int port = kFirstLinkPort; port <= kLastLinkPort; ++port) {
    std::unique_ptr<platform::TNamedMutex> mutex = claimPortMutex(port);
    if (mutex == nullptr) continue;
    UDPserver_port = port;
    try {
      UDPserver->Activate(static_cast<uint16_t>(port));
      portMutex = std::move(mutex);
      return;
    } catch (const std::exception&) {
      mutex->Release();
      keptPortMutexes().push_back(std::move(mutex));
    }
  }
}

TIPlist* TappevClass::mapList() {
  try {
    // A program that stopped while opening the list would hold the module here for good; a close
    // signal ends the wait, and the creation ends after this step.
    mhdle_IPlist = platform::TSharedMemory::Create(kIPlistName, sizeof(TIPlist), platform::CloseSignalled);
    return mhdle_IPlist != nullptr ? static_cast<TIPlist*>(mhdle_IPlist->Data()) : nullptr;
  } catch (const std::exception& e) {
    // The link runs on without the list: it then neither sends, nor registers, nor lists.
    platform::ReportError(e.what());
    return nullptr;
  }
}

void TappevClass::initServerList(TIPlist& list) {
  for (int i = 1; i < kIPlistEntries; ++i) ClearEntry(list, i);
  WriteEntry(list, 0, TIPlistEntry{INSTR_SERVER, localIP, UDPserver_port});
}

void TappevClass::MsgClose() {
  Timer.reset();
  UDPclient.reset();
  // The listener, which writes the list in the server, ends before the list is unmapped.
  UDPserver.reset();
  pIPlist.store(nullptr, std::memory_order_release);
  mhdle_IPlist.reset();
  // The port's name is given up only once its socket is closed.
  if (portMutex != nullptr) {
    portMutex->Release();
    portMutex.reset();
  }
}

int32_t GetLocalIP() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) return 0;
  return StrToIP(text);
}

void MsgInit(QCoreApplication* app, int32_t is_Type, pmsgDataDecode msgDecode,
             pmsgTextDecode txtDecode, QObject* /*window*/, void* ppfd, void* /*reserved*/) {
  appev = new TappevClass;
  TappevClass* link = appev;
  // In place before the server starts, so that no received message passes unseen.
  link->appevents = std::make_unique<platform::TApplicationEvents>(
      app, [link](platform::TMessage& Msg, bool& Handled) { link->AppEventsMessage(Msg, Handled); });
  link->msgDecode = msgDecode;
  link->txtDecode = txtDecode;
  link->MsgStart(&app, is_Type, ppfd, platform::ApplicationWindow());
}

void MsgStop(void* /*app*/) {
  if (appev != nullptr) {
    appev->MsgClose();
    delete appev;
    appev = nullptr;
  }
  MsgStopped = true;
}
