#include "MainWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <clocale>
#include <filesystem>
#include <functional>
#include <utility>

#include "link/MsgDLL.h"
#include "link/SimInterface.h"
#include "link/Version.h"
#include "platform/ErrorReporter.h"
#include "platform/Message.h"
#include "platform/ProgramDir.h"
#include "platform/SignalClose.h"
#include "platform/audio/AudioOut.h"
#include "sound/AmbientSounds.h"
#include "sound/MainSpeakerChains.h"
#include "sound/MessageDecoder.h"
#include "sound/OptionsWindow.h"
#include "sound/OutputDevices.h"
#include "sound/Settings.h"
#include "sound/SoundMessages.h"
#include "sound/SoundOutputs.h"
#include "sound/SoundPlayer.h"
#include "sound/SoundTable.h"

bool quitRequested = false;
bool hideRequested = false;
bool startMinimized = false;
bool serverSeen = false;

TForm1* Form1 = nullptr;

namespace {

constexpr int kOuterWidth = 295;
constexpr int kOuterHeight = 161;

QTimer* newTimer(QObject* owner, int interval, bool enabled) {
  auto* timer = new QTimer(owner);
  // The suite counts on the module's first alive announcement 1.5 s after its start; coarse
  // timers may each come 5 % late.
  timer->setTimerType(Qt::PreciseTimer);
  timer->setInterval(interval);
  if (enabled) timer->start();
  return timer;
}

}  // namespace

bool HideArgumentGiven(const QStringList& arguments) { return arguments.contains("hide", Qt::CaseSensitive); }

TForm1::TForm1()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
  setWindowTitle("Sound Module");
  QFont designFont("MS Sans Serif");
  designFont.setPixelSize(11);
  setFont(designFont);
  move(422, 338);
  createControls();
  createTimers();
}

TForm1::~TForm1() {
  // A window destroyed without its close (tests) still frees its players before its outputs.
  freePlayers();
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::createControls() {
  Label4 = new QLabel("Not connected to VORN server.", this);
  Label4->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label4->setStyleSheet("color: red;");
  Label4->setGeometry(43, 8, 151, 13);
  fitStatusLabel();

  // The banner: designed without a caption of its own.
  Label1 = new QLabel(this);
  Label1->setAlignment(Qt::AlignHCenter);
  Label1->setGeometry(8, 84, 260, 13);

  CheckBox1 = new QCheckBox("Start Minimized", this);
  // Widened where the caption needs more than the designed width, so that it is not clipped.
  CheckBox1->setGeometry(68, 58, std::max(97, CheckBox1->sizeHint().width()), 17);
  connect(CheckBox1, &QCheckBox::toggled, this, [this] {
    platform::RunReported([this] { CheckBox1Click(CheckBox1); });
  });

  Options = new QPushButton("Options", this);
  Options->setGeometry(90, 27, 75, 25);
  connect(Options, &QPushButton::clicked, this, [this] {
    platform::RunReported([this] { OptionsClick(Options); });
  });
  setTabOrder(CheckBox1, Options);
}

void TForm1::createTimers() {
  TimerConnected = newTimer(this, 10000, true);
  TimerFSUIPCconnect = newTimer(this, 1000, true);
  TimerFSUIPC = newTimer(this, 500, false);
  Timer3 = newTimer(this, 50, false);
  const std::pair<QTimer*, void (TForm1::*)(QObject*)> handlers[] = {
      {TimerConnected, &TForm1::TimerConnectedTimer},
      {TimerFSUIPCconnect, &TForm1::TimerFSUIPCconnectTimer},
      {TimerFSUIPC, &TForm1::TimerFSUIPCTimer},
      {Timer3, &TForm1::Timer3Timer},
  };
  for (const auto& [timer, handler] : handlers)
    connect(timer, &QTimer::timeout, this, [this, timer, handler] {
      platform::RunReported([&] { (this->*handler)(timer); });
    });
}

// The caption grows past the designed width ("Not Connected to VORN Server"); widen the label
// about its designed centre instead of clipping it.
void TForm1::fitStatusLabel() {
  const int centre = 43 + 151 / 2;
  const int width = std::max(151, Label4->sizeHint().width());
  Label4->setGeometry(centre - width / 2, 8, width, std::max(13, Label4->sizeHint().height()));
}

void TForm1::FormCreate(QObject*) {
  resize(kOuterWidth, kOuterHeight);
  const std::string suiteDir = suitelink::ParentDir(platform::ProgramDir());
  suitelink::WriteVersion("Sound", (std::filesystem::path(suiteDir) / "version.ini").string());
  // A close signal ended the version wait: the module ends without starting anything.
  if (platform::CloseSignalled()) return;
  suitelink::LoadSimInterface(suiteDir);
  createPlayers();
  InitSoundTable();
  // Unconnected, the test player sounds nowhere; it opens its file at once, so a missing or
  // unreadable CRC.wav ends the creation here.
  platform::TALWavePlayer& testSound = SoundOutputs->ALWavePlayerTestSound;
  testSound.SetFileName(TestSoundFile());
  testSound.SetEnabled(true);
  hideRequested = hideRequested || HideArgumentGiven(QCoreApplication::arguments().mid(1));
  MsgInit(QCoreApplication::instance(), kSoundInstr, SoundMsgDecode, nullptr, this, nullptr, nullptr);
  // A close signal ended the wait for the program list, or came meanwhile: nothing more starts.
  if (platform::CloseSignalled()) return;
  // Settings files and the suite's messages always use a point, whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  LoadSettings();
  for (TplaySound& entry : playSounds) *entry.mute = false;
  Timer3->start();
  serverSeen = false;
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The designed size is the outer size; the frame is known only once the window is shown.
  const QSize frame = frameGeometry().size() - size();
  setFixedSize(kOuterWidth - frame.width(), kOuterHeight - frame.height());
}

void TForm1::FormCloseQuery(QObject*, bool& CanClose) {
  suitelink::UnloadSimInterface();
  CanClose = true;
  freePlayers();
}

void TForm1::createPlayers() {
  FWCplayer = new TSoundPlayer([this](uint32_t playerID) { FWCsoundFinish(playerID); }, sgMainSKR);
  TCASplayer = new TSoundPlayer([this](uint32_t playerID) { TCASsoundFinish(playerID); }, sgMainSKR);
}

// The references are cleared as the players go, so that the messages and finish notifications
// still on their way afterwards find nothing to play on.
void TForm1::freePlayers() {
  delete std::exchange(FWCplayer, nullptr);
  delete std::exchange(TCASplayer, nullptr);
  FreeAmbientPlayers();
}

bool TForm1::event(QEvent* event) {
  if (event->type() != platform::TMessage::EventType()) return QWidget::event(event);
  const auto& message = static_cast<const platform::TMessage&>(*event);
  void (TForm1::*handler)(const platform::TMessage&) = nullptr;
  switch (message.Msg) {
    case WM_AMBIENT_STEP: handler = &TForm1::GPWStestCabinChimes; break;
    case WM_TCAS_APPEND: handler = &TForm1::AppendPullUpProc; break;
    case WM_FWC_APPEND: handler = &TForm1::FWCappendProc; break;
    default: return QWidget::event(event);
  }
  platform::RunReported([&] { (this->*handler)(message); });
  return true;
}

// Each step that fails is reported and the close goes on, so that the module always ends.
void TForm1::FormClose(QObject*) {
  const std::function<void()> steps[] = {
      [] { SendInstrMsg(kServerInstr, MSG_MODULE_STATUS, kModuleClosing, kSoundModuleStatus); },
      [] { MsgStop(nullptr); },
      [] { SaveSettings(); },
      [this] { TimerConnected->stop(); },
      [] {
        for (platform::TALAudioOut* output : OutputsInOrder()) output->SetEnabled(false);
      },
  };
  for (const std::function<void()>& step : steps) platform::RunReported(step);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A second close (a timer tick or a signal while the quit is queued) must not free, announce
  // or stop anything again.
  if (closed) {
    event->accept();
    return;
  }
  bool canClose = false;
  platform::RunReported([&] { FormCloseQuery(this, canClose); });
  if (!canClose) {
    event->ignore();
    return;
  }
  closed = true;
  platform::RunReported([&] { FormClose(this); });
  event->accept();
  // Queued behind what is already posted, so that those messages are still handled.
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void TForm1::OptionsClick(QObject*) {
  Form2->show();
  Form2->raise();
  Form2->activateWindow();
}

void TForm1::CheckBox1Click(QObject*) { SaveSettings(); }

void TForm1::TimerConnectedTimer(QObject*) {
  Label4->setText(serverSeen ? "Connected to VORN Server" : "Not Connected to VORN Server");
  fitStatusLabel();
  serverSeen = false;
  if (hideRequested) Minimize();
}

void TForm1::TimerFSUIPCconnectTimer(QObject*) {
  using namespace suitelink;
  if (Tarkel_READinteger != nullptr) {
    if (Tarkel_Timer_ReadFmap != nullptr) Tarkel_Timer_ReadFmap(0);
    if (Tarkel_READinteger(kSimReadyIndex) != 0) {
      TimerFSUIPC->start();
      TimerFSUIPCconnect->stop();
    }
  }
  if (quitRequested) close();
}

void TForm1::TimerFSUIPCTimer(QObject*) {
  SendInstrMsg(kServerInstr, MSG_MODULE_STATUS, kModuleAlive, kSoundModuleStatus);
  if (FWCplayer != nullptr && !FWCplayer->IsPlaying())
    ReportPlayerState(kFWCplayerState, false);
  if (TCASplayer != nullptr && !TCASplayer->IsPlaying())
    ReportPlayerState(kTCASplayerState, false);
  if (quitRequested) {
    // The close query has unbound the library: the tick must not reach it.
    close();
    return;
  }
  if (suitelink::Tarkel_Timer_ReadFmap != nullptr) suitelink::Tarkel_Timer_ReadFmap(0);
}

void TForm1::Timer3Timer(QObject*) {
  Timer3->stop();
  if (!startMinimized) return;
  if (!CheckBox1->isChecked()) {
    // Ticked without the box's signal, whose handler would report a failed save and let the
    // tick go on: the failure must end the tick before the minimize.
    const QSignalBlocker quiet(CheckBox1);
    CheckBox1->setChecked(true);
    CheckBox1Click(CheckBox1);
  }
  Minimize();
}

void TForm1::Minimize() { showMinimized(); }
