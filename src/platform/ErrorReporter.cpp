#include "ErrorReporter.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>

namespace platform {
namespace {

TErrorReporter& installedReporter() {
  static TErrorReporter reporter;
  return reporter;
}

void defaultReport(const std::string& text) {
  std::fprintf(stderr, "sound-module: %s\n", text.c_str());
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  // Non-modal so that a failure never holds up the message loop, and with it the alerts.
  auto* box = new QMessageBox(QMessageBox::Critical, QApplication::applicationName(),
                              QString::fromStdString(text), QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

}  // namespace

void ReportError(const std::string& text) {
  if (installedReporter())
    installedReporter()(text);
  else
    defaultReport(text);
}

TErrorReporter SetErrorReporter(TErrorReporter reporter) {
  TErrorReporter previous = std::move(installedReporter());
  installedReporter() = std::move(reporter);
  return previous;
}

bool RunReported(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    ReportError(e.what());
  } catch (...) {
    ReportError("Unknown error");
  }
  return false;
}

}  // namespace platform
