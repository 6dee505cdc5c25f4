#include "Message.h"

#include <QCoreApplication>
#include <atomic>

#include "ThreadHandOff.h"

namespace platform {
namespace {

std::atomic<int> waiting{0};
std::atomic<size_t> waitingBytes{0};

}  // namespace

TMessage::TMessage(uint32_t msg, int32_t wparam, int32_t lparam, std::vector<uint8_t> data)
    : QEvent(EventType()),
      Msg(msg),
      WParam(wparam),
      LParam(lparam),
      Data(std::move(data)),
      heldBytes_(Data.size()) {
  waiting.fetch_add(1, std::memory_order_relaxed);
  waitingBytes.fetch_add(heldBytes_, std::memory_order_relaxed);
}

// Qt deletes a posted event after delivery, or when its receiver dies with it still queued,
// so the destructor is where a queue slot and its bytes free up.
TMessage::~TMessage() {
  waiting.fetch_sub(1, std::memory_order_relaxed);
  waitingBytes.fetch_sub(heldBytes_, std::memory_order_relaxed);
}

QEvent::Type TMessage::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool PostMessage(QObject* target, uint32_t msg, int32_t wparam, int32_t lparam,
                 std::vector<uint8_t> data) {
  if (target == nullptr) return false;
  // Posts from two threads may both pass at a bound; one message over it does no harm.
  if (waiting.load(std::memory_order_relaxed) >= kMaxWaitingMessages ||
      waitingBytes.load(std::memory_order_relaxed) + data.size() > kMaxWaitingBytes)
    return false;
  QEvent* message = new TMessage(msg, wparam, lparam, std::move(data));
  SOUND_HAND_OFF_RELEASE(message);
  QCoreApplication::postEvent(target, message);
  return true;
}

int WaitingMessages() { return waiting.load(std::memory_order_relaxed); }

size_t WaitingBytes() { return waitingBytes.load(std::memory_order_relaxed); }

}  // namespace platform
