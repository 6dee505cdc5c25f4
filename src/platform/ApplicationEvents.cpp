#include "ApplicationEvents.h"

#include <QCoreApplication>

#include "Message.h"
#include "ThreadHandOff.h"

namespace platform {

TApplicationEvents::TApplicationEvents(QCoreApplication* app, TMessageEvent onMessage)
    : app_(app), onMessage_(std::move(onMessage)) {
  app_->installEventFilter(this);
}

TApplicationEvents::~TApplicationEvents() {
  if (!app_.isNull()) app_->removeEventFilter(this);
}

bool TApplicationEvents::eventFilter(QObject* watched, QEvent* event) {
  // Before the type is read: a posted message was written on the poster's thread.
  SOUND_HAND_OFF_ACQUIRE(event);
  if (event->type() != TMessage::EventType()) return QObject::eventFilter(watched, event);
  bool handled = false;
  onMessage_(*static_cast<TMessage*>(event), handled);
  return handled;
}

}  // namespace platform
