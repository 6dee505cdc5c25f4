#pragma once
// The application-events hook: sees every posted TMessage bound for any receiver on the main
// thread before it is dispatched, and may mark it handled, which ends its delivery.
// Made, used and freed on the main thread; the OnMessage event runs there. Freeing it removes
// the hook.
#include <QObject>
#include <QPointer>
#include <functional>

class QCoreApplication;

namespace platform {

class TMessage;

class TApplicationEvents : public QObject {
 public:
  using TMessageEvent = std::function<void(TMessage& Msg, bool& Handled)>;

  // Installs the hook on app as an application-wide event filter.
  TApplicationEvents(QCoreApplication* app, TMessageEvent onMessage);
  ~TApplicationEvents() override;
  TApplicationEvents(const TApplicationEvents&) = delete;
  TApplicationEvents& operator=(const TApplicationEvents&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QCoreApplication> app_;  // may die first in a test
  TMessageEvent onMessage_;
};

}  // namespace platform
