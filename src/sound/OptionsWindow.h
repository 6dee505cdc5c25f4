#pragma once
// The options window TForm2, "Sound Options": the user enables, disables and re-levels the
// sounds of the live sound table in its grid, chooses and tests each output's device, and
// saves or cancels the changes of a visit. Created once, hidden, after the main window; closing
// it hides it. Everything here runs on the main thread.
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "sound/OutputDevices.h"
#include "sound/SoundTable.h"

class QGroupBox;
class QLabel;
class QPainter;
class QSlider;
class QPushButton;
class TStringGrid;
namespace platform {
class TALAudioOut;
}

// The undo point of a visit. The snapshot is one element longer than the table; its copies
// share the table's volume and mute cells, so restoring it gives back Play alone. The saved
// device names are in the output order (main speakers, ambient cockpit, exterior, cabin),
// empty before the first show.
extern std::vector<TplaySound> playSoundsBackup;
extern TDeviceNames savedDeviceNames;

// The columns of the sound grid. Row r (from 1) shows table entry r - 1.
inline constexpr int kPlayCol = 0;
inline constexpr int kNameCol = 1;
inline constexpr int kDeviceCol = 2;
inline constexpr int kVolumeCol = 3;

// The Sound Device text of an output group.
QString SoundGroupText(TSoundGroup group);

// The device selection dialog of an output (ShowDeviceSelctDialog): on confirmation it sets the
// output's device name and answers true; otherwise it changes nothing and answers false.
using TDeviceSelectDialog = std::function<bool(platform::TALAudioOut& output, QWidget* parent)>;

// The window uses the main window's outputs and test player (SoundOutputs), which must exist
// while its handlers run. Its creation sets the message decoder's setting hooks, which report
// through SendSoundList and refresh (FormShow) and repaint Form2; Form2's destruction clears them.
class TForm2 : public QWidget {
 public:
  TForm2();
  ~TForm2() override;

  // Designed controls, owned by the window.
  TStringGrid* StringGrid1;
  QLabel* Label1;
  QSlider* TrackBar1;
  QLabel* LabelVolume;
  QGroupBox* GroupBox1;
  QPushButton* ButtonConfigMainSPKR;
  QLabel* LabelMainSpkrDevice;
  QPushButton* ButtonConfigAmbientCockpit;
  QLabel* LabelAmbientCockpitDevice;
  QPushButton* Button2;
  QPushButton* ButtonConfigAmbientExterior;
  QLabel* LabelAmbientExteriorDevice;
  QPushButton* Button3;
  QPushButton* ButtonConfigAmbientCabin;
  QLabel* LabelAmbientCabinDevice;
  QPushButton* Button4;
  QPushButton* Button1;
  QPushButton* CancelBtn;
  QPushButton* SaveBtn;

  // Handlers, called by the framework (and by tests and the message decoder).
  void FormCreate(QObject* Sender);
  void FormShow(QObject* Sender);
  void FormCloseQuery(QObject* Sender, bool& CanClose);
  void StringGrid1Click(QObject* Sender);
  void StringGrid1DrawCell(QObject* Sender, int ACol, int ARow, QRect Rect, QPainter& Canvas);
  void StringGrid1MouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  void StringGrid1MouseWheelDown(QObject* Sender, Qt::KeyboardModifiers Shift, QPoint MousePos, bool& Handled);
  void StringGrid1MouseWheelUp(QObject* Sender, Qt::KeyboardModifiers Shift, QPoint MousePos, bool& Handled);
  void TrackBar1Change(QObject* Sender);
  void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Button3Click(QObject* Sender);
  void Button4Click(QObject* Sender);
  void ButtonConfigMainSPKRClick(QObject* Sender);
  void ButtonConfigAmbientCockpitClick(QObject* Sender);
  void ButtonConfigAmbientExteriorClick(QObject* Sender);
  void ButtonConfigAmbientCabinClick(QObject* Sender);
  void SaveBtnClick(QObject* Sender);
  void CancelBtnClick(QObject* Sender);

  // Test seam: replaces the device selection dialog; an empty one restores the real dialog.
  void SetDeviceSelectDialog(TDeviceSelectDialog dialog);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void createGridControls();
  void createOutputControls();
  void setTabOrders();
  void connectClick(QPushButton* button, void (TForm2::*handler)(QObject*));
  void fillRow(size_t entry);
  QLabel* deviceLabel(TSoundGroup group) const;
  void setDeviceCaption(TSoundGroup group, const QString& caption);
  void fitNameColumn();
  void testOutput(TSoundGroup group);
  void selectDevice(TSoundGroup group);
  void restoreSnapshot();

  TDeviceSelectDialog deviceSelectDialog_;
};

extern TForm2* Form2;
