#pragma once
// Access to a link's inner state for its tests and its fuzz target. Main thread.
#include <QTimer>

#include "link/MsgDLL.h"
#include "platform/UdpServer.h"

// Friend of the link: what tests and the fuzz target need to see or set without a network.
class TappevClassTestAccess {
 public:
  static int32_t Port(const TappevClass& link) { return link.UDPserver_port; }
  static bool Listening(const TappevClass& link) {
    return link.UDPserver != nullptr && link.UDPserver->Active();
  }
  static TIPlist* List(const TappevClass& link) { return link.pIPlist.load(); }
  // Makes a link that has not started into a program of type that posts to receiver and (when
  // mapped) has the program list mapped, without claiming a port.
  static void Prepare(TappevClass& link, int32_t type, QObject* receiver, bool mapped = true) {
    link.TypeInstr = type;
    link.LocAppHandle = receiver;
    if (mapped) link.pIPlist = link.mapList();
  }
  static void SetDecoders(TappevClass& link, pmsgDataDecode msg, pmsgTextDecode text,
                          pmsgDbleDecode dble, pmsgVariableDecode variable) {
    link.msgDecode = msg;
    link.txtDecode = text;
    link.DbleDecode = dble;
    link.VariableDecode = variable;
  }
  static int32_t Appended(const TappevClass& link) { return link.iapp; }
  static const QTimer* Timer(const TappevClass& link) { return link.Timer.get(); }
  // Gives a started link's port to a UDP server of the test's own with the read event onRead,
  // so that the test sees what the link's close does while that server is freed.
  static void ReplaceServer(TappevClass& link, platform::TUdpServer::TReadEvent onRead) {
    link.UDPserver->Deactivate();
    link.UDPserver = std::make_unique<platform::TUdpServer>(std::move(onRead));
    link.UDPserver->Activate(static_cast<uint16_t>(link.UDPserver_port));
  }
  // As a new server start would: appending begins again at entry 1.
  static void RestartAppends(TappevClass& link) { link.iapp = 0; }
};
