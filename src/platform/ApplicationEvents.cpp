#include "ApplicationEvents.h"

#include <QCoreApplication>

#include "Message.h"

namespace platform {

TApplicationEvents::TApplicationEvents(QCoreApplication* app, TMessageEvent onMessage)
    : app_(app), onMessage_(std::move(onMessage)) {
  app_->installEventFilter(this);
}

TApplicationEvents::~TApplicationEvents() {
  if (!app_.isNull()) app_->removeEventFilter(this);
}

bool TApplicationEvents::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != TMessage::EventType()) return QObject::eventFilter(watched, event);
  bool handled = false;
  onMessage_(*static_cast<TMessage*>(event), handled);
  return handled;
}

}  // namespace platform
