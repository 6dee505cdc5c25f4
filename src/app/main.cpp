// The program block: creates the main window, then the options window, and runs the message
// loop until the main window closes.
#include <QApplication>
#include <csignal>
#include <optional>

#include "platform/ErrorReporter.h"
#include "platform/SignalClose.h"
#include "platform/audio/AudioOut.h"
#include "sound/MainWindow.h"
#include "sound/OptionsWindow.h"
#include "sound/SoundOutputs.h"

int main(int argc, char* argv[]) {
  // A write beyond the file-size limit then fails as any other write (version.ini, sounds.xml)
  // and is reported, instead of ending the module with every alert it would play.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Sound");
  // The main window ends the application when it closes, whatever other window is open.
  QApplication::setQuitOnLastWindowClosed(false);
  // Before the creation, whose version wait a signal ends; the close then comes from the event
  // loop.
  platform::InstallCloseSignals([] {
    if (Form1 != nullptr) Form1->close();
  });

  // The outputs open their devices once, when the creation has applied the settings' devices.
  std::optional<platform::audio::TDeferredOpening> deferredOpening(std::in_place);
  // The main window's outputs, mixers and test player; they outlive its players.
  TSoundOutputs outputs;
  SoundOutputs = &outputs;
  TForm1 mainWindow;
  Form1 = &mainWindow;
  platform::RunReported([&] { mainWindow.FormCreate(&mainWindow); });
  // Created hidden, after the main window's creation has built the table and read the settings.
  TForm2 optionsWindow;
  Form2 = &optionsWindow;
  platform::RunReported([&] { optionsWindow.FormCreate(&optionsWindow); });
  deferredOpening.reset();

  mainWindow.show();
  return QApplication::exec();
}
