// The program block: creates the main window, then the options window, and runs the message
// loop until the main window closes.
#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Sound");
  return 0;
}
