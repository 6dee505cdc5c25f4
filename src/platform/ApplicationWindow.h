#pragma once
// The application's own window: the receiver to which the link posts the messages it receives.
// Messages that no hook handles are delivered to it and ignored.
class QObject;

namespace platform {

// The receiver of the running application object, made on first use as its child, so it lives
// as long as the application. Main thread; posting to it is safe from any thread while the
// application lives.
QObject* ApplicationWindow();

}  // namespace platform
