#include "ErrorReporter.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>

namespace platform {
namespace {

// Marks the reporter's own boxes among the application's windows.
constexpr const char* kReportBoxName = "errorReport";

TErrorReporter& installedReporter() {
  static TErrorReporter reporter;
  return reporter;
}

// A box that was clicked away is hidden at once and freed later by the event loop; only one
// still shown counts.
QMessageBox* openBoxShowing(const QString& text) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box != nullptr && box->objectName() == kReportBoxName && box->isVisible() && box->text() == text)
      return box;
  }
  return nullptr;
}

// A failure that repeats while nobody is at the screen (a flapping sound server) would otherwise
// stack up boxes without end, each holding its memory until someone clicks it.
void showBox(const QString& text) {
  if (QMessageBox* box = openBoxShowing(text)) {
    box->showNormal();
    box->raise();
    box->activateWindow();
    return;
  }
  // Non-modal so that a failure never holds up the message loop, and with it the alerts.
  auto* box = new QMessageBox(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok);
  box->setObjectName(kReportBoxName);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

void defaultReport(const std::string& text) {
  std::fprintf(stderr, "sound-module: %s\n", text.c_str());
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  showBox(QString::fromStdString(text));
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
