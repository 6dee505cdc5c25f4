#pragma once
// The main window TForm1: the module's spine. Its creation starts everything else, its timers
// poll the simulator-interface library and carry out the decoder's hide and quit requests, and
// its close stops everything again. Everything here runs on the main thread.
#include <QWidget>
#include <cstdint>

class QCheckBox;
class QCloseEvent;
class QEvent;
class QLabel;
class QPushButton;
#include <QStringList>
class QTimer;
class TSoundPlayer;
namespace platform {
class TMessage;
}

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

  // Handlers, called by the framework (and by tests) on the main thread. A handler's exception
  // ends it and goes to the caller: the timers and controls report it at their connection.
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

  // The two main-speaker players: created by the creation, freed (and cleared) by the close
  // query, so that nothing reaches them afterwards.
  TSoundPlayer* FWCplayer = nullptr;
  TSoundPlayer* TCASplayer = nullptr;

  // Set by LoadSettings once sounds.xml holds nothing of the user's that the live state lacks
  // (read, absent, or set aside as faulty); until then SaveSettings writes nothing.
  bool settingsRead = false;

  // Finish callbacks of the players, called from their progress handlers on the main thread.
  void FWCsoundFinish(uint32_t playerID);
  void TCASsoundFinish(uint32_t playerID);
  void AmbientSoundFinish(uint32_t playerID);

  // Handlers of the module's own posted messages (0x402, 0x401, 0x400).
  void FWCappendProc(const platform::TMessage& Message);
  void AppendPullUpProc(const platform::TMessage& Message);
  void GPWStestCabinChimes(const platform::TMessage& Message);

 protected:
  // Dispatches the module's own posted messages (0x400 to 0x402) to their handlers.
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void createPlayers();
  void freePlayers();
  bool closed = false;  // the close sequence has run
  void createControls();
  void createTimers();
  void fitStatusLabel();
};

extern TForm1* Form1;

// Whether one of the arguments (the program's name left out) is exactly "hide".
bool HideArgumentGiven(const QStringList& arguments);
