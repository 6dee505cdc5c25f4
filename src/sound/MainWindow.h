#pragma once
// The main window TForm1: the module's spine. Its creation starts everything else, its timers
// poll the simulator-interface library and carry out the decoder's hide and quit requests, and
// its close stops everything again. Everything here runs on the main thread.
#include <QWidget>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QPushButton;
#include <QStringList>
class QTimer;

// Flags of the main window's unit; main thread only.
extern bool quitRequested;
extern bool hideRequested;
extern bool startMinimized;
extern bool serverSeen;

class TForm1 : public QWidget {
 public:
  TForm1();
  ~TForm1() override;

  // Designed components, in declaration order. Owned by the window.
  QLabel* Label4;
  QTimer* TimerConnected;
  QTimer* TimerFSUIPCconnect;
  QTimer* TimerFSUIPC;
  QLabel* Label1;
  QCheckBox* CheckBox1;
  QTimer* Timer3;
  QPushButton* Options;

  // Handlers, called by the framework (and by tests) on the main thread.
  void FormCreate(QObject* Sender);
  void FormCloseQuery(QObject* Sender, bool& CanClose);
  void FormClose(QObject* Sender);
  void OptionsClick(QObject* Sender);
  void CheckBox1Click(QObject* Sender);
  void TimerConnectedTimer(QObject* Sender);
  void TimerFSUIPCconnectTimer(QObject* Sender);
  void TimerFSUIPCTimer(QObject* Sender);
  void Timer3Timer(QObject* Sender);

  // Minimizes the window synchronously, as the system command would.
  void Minimize();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void createControls();
  void createTimers();
  void fitStatusLabel();
};

extern TForm1* Form1;

// Whether one of the arguments (the program's name left out) is exactly "hide".
bool HideArgumentGiven(const QStringList& arguments);
