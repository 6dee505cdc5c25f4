#include "ApplicationWindow.h"

#include <QCoreApplication>
#include <QPointer>

namespace platform {

QObject* ApplicationWindow() {
  // A QPointer, because a test process may make a new application after the old one died.
  static QPointer<QObject> window;
  if (window.isNull()) {
    window = new QObject(QCoreApplication::instance());
    window->setObjectName("ApplicationWindow");
  }
  return window.data();
}

}  // namespace platform
