#pragma once
// A window message of the suite (number, WParam, LParam), posted through the Qt event loop.
// PostMessage may be called from any thread; the event is delivered on the receiver's thread
// (the main thread for every receiver of this module), which then owns it.
#include <QEvent>
#include <cstddef>
#include <cstdint>
#include <vector>

class QObject;

namespace platform {

class TMessage : public QEvent {
 public:
  TMessage(uint32_t msg, int32_t wparam, int32_t lparam, std::vector<uint8_t> data);
  ~TMessage() override;
  TMessage(const TMessage&) = delete;
  TMessage& operator=(const TMessage&) = delete;

  static QEvent::Type EventType();

  uint32_t Msg;
  int32_t WParam;
  int32_t LParam;
  // The link's copy of a text, double or block datagram travels here, owned by the message,
  // instead of as an address in WParam.
  std::vector<uint8_t> Data;

 private:
  size_t heldBytes_;  // Data's size when made, counted among the waiting bytes until freed
};

// Like the original platform's message queue, at most this many posted messages wait at once.
inline constexpr int kMaxWaitingMessages = 10000;
// And their copies hold at most this many bytes in all: a stream of large blocks must not take
// the memory that 10,000 of them would.
inline constexpr size_t kMaxWaitingBytes = size_t{64} << 20;

// Posts a message to target; false when the queue is full (the message is dropped), when its
// data would take the waiting copies past their bound (dropped too), or when there is no target.
// The one place where messages are posted.
bool PostMessage(QObject* target, uint32_t msg, int32_t wparam, int32_t lparam,
                 std::vector<uint8_t> data = {});

// Messages made and not yet delivered or discarded, and the bytes of their data.
int WaitingMessages();
size_t WaitingBytes();

}  // namespace platform
