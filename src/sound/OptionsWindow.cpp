/*
 * Options window over the playSounds table: a four-column grid (a hand-drawn Play check box, name,
 * group, volume), a volume slider that acts on the selected rows, and a select and a Test button
 * for each output group. Edits change playSounds at once and report rows through SendSoundList.
 * playSoundsBackup is refreshed whenever a row is filled and by Save; every close copies it back,
 * so an unsaved edit is undone. The constructor points the decoder's setting hooks at this window
 * through Form2, and the destructor of that same window clears them.
 */
#include "OptionsWindow.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>

#include "platform/ErrorReporter.h"
#include "sound/DeviceSelectDialog.h"
#include "sound/MessageDecoder.h"
#include "sound/Settings.h"
#include "sound/SoundList.h"
#include "sound/SoundOutputs.h"
#include "sound/StringGrid.h"
#include "sound/WordWrapButton.h"

// Snapshot of each entry, refreshed by fillRow and SaveBtnClick and copied back by
// restoreSnapshot; it is sized to the grid's row count, one more than the table.
std::vector<TplaySound> playSoundsBackup;
// Device names read at the last FormShow; Cancel re-enables the outputs from them.
TDeviceNames savedDeviceNames;

TForm2* Form2 = nullptr;

namespace {

constexpr int kClientWidth = 1084;
constexpr int kClientHeight = 777;
constexpr int kMinWidth = 720;
constexpr int kMinHeight = 332;
constexpr int kGridWidth = 441;

constexpr int kDeviceColWidth = 100;
constexpr int kBoxIndent = 4;

// The device labels: their designed left and tops, and the room they have before the Test
// buttons' column.
constexpr int kDeviceLabelLeft = 135;
constexpr int kDeviceLabelTops[] = {46, 109, 172, 235};
// The width cap for a device label: from the label's left to the Test buttons' left at 275, less a
// 6-pixel gap, so 275 - 135 - 6 = 134.
constexpr int kDeviceLabelRoom = 275 - kDeviceLabelLeft - 6;

// Labels size themselves to their caption, as the designed ones do.
QLabel* newLabel(const QString& caption, QWidget* parent, int left, int top) {
  auto* label = new QLabel(caption, parent);
  label->move(left, top);
  label->adjustSize();
  return label;
}

// Resizes the label after the text changes, so that a longer caption is not clipped.
void setCaption(QLabel* label, const QString& caption) {
  label->setText(caption);
  label->adjustSize();
}

// Every ".wav" in the name is removed, in any letter case, so a name ending in "Chime.WAV" shows
// as "Chime".
QString nameCellText(const TplaySound& entry) {
  return QString::fromStdString(SoundName(entry)).remove(".wav", Qt::CaseInsensitive);
}

}  // namespace

// Shown in the Sound Device column; sgDefault and any value not listed give "Default".
QString SoundGroupText(TSoundGroup group) {
  switch (group) {
    case sgMainSKR:
      return "Main Speaker";
    case sgAmbientCKPT:
      return "Ambient Cockpit";
    case sgAmbientExterior:
      return "Ambient Exterior";
    case sgAmbientCabin:
      return "Ambient Cabin";
    case sgDefault:
      break;
  }
  return "Default";
}

// Every control is built before setTabOrders, which chains all of them. The hooks reach the window
// through the global Form2, so Form2 must point at this window before a setting arrives.
TForm2::TForm2() : QWidget(nullptr) {
  setWindowTitle("Sound Options");
  QFont designFont("Tahoma");
  designFont.setPixelSize(11);
  setFont(designFont);
  resize(kClientWidth, kClientHeight);
  setMinimumSize(kMinWidth, kMinHeight);
  createGridControls();
  createOutputControls();
  setTabOrders();
  SetDeviceSelectDialog({});
  // A setting from the suite refreshes the options window and reports its row through its grid.
  TSettingHooks& hooks = SettingHooks();
  hooks.SendSoundList = SendSoundList;
  hooks.RefreshOptionsWindow = [] { Form2->FormShow(nullptr); };
  hooks.RepaintOptionsGrid = [] { Form2->StringGrid1->viewport()->update(); };
}

void TForm2::SetDeviceSelectDialog(TDeviceSelectDialog dialog) {
  // An empty function falls back to ShowDeviceSelctDialog, so deviceSelectDialog_ is never empty
  // and selectDevice can call it without a check.
  deviceSelectDialog_ = dialog ? std::move(dialog) : TDeviceSelectDialog(ShowDeviceSelctDialog);
}

// The lambda captures button and handler by value because it outlives this call; the button is
// passed on as the handler's Sender.
void TForm2::connectClick(QPushButton* button, void (TForm2::*handler)(QObject*)) {
  connect(button, &QPushButton::clicked, this, [this, button, handler] {
    platform::RunReported([&] { (this->*handler)(button); });
  });
}

TForm2::~TForm2() {
  // Only the window that Form2 points at clears the global and the hooks; destroying any other
  // instance leaves them to the live one.
  if (Form2 != this) return;
  Form2 = nullptr;
  TSettingHooks& hooks = SettingHooks();
  hooks.SendSoundList = nullptr;
  hooks.RefreshOptionsWindow = nullptr;
  hooks.RepaintOptionsGrid = nullptr;
}

void TForm2::createGridControls() {
  // Four columns; FormCreate sets their headers, and row 0 is the header row.
  StringGrid1 = new TStringGrid(4, this);
  StringGrid1->setGeometry(0, 0, kGridWidth, height());
  // Each grid event goes to its handler through RunReported, as the buttons' clicks do.
  StringGrid1->OnClick = [this](QObject* sender) { platform::RunReported([&] { StringGrid1Click(sender); }); };
  StringGrid1->OnDrawCell = [this](QObject* sender, int col, int row, QRect rect, QPainter& canvas) {
    platform::RunReported([&] { StringGrid1DrawCell(sender, col, row, rect, canvas); });
  };
  StringGrid1->OnMouseUp = [this](QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                                  int y) {
    platform::RunReported([&] { StringGrid1MouseUp(sender, button, shift, x, y); });
  };
  StringGrid1->OnMouseWheelDown = [this](QObject* sender, Qt::KeyboardModifiers shift, QPoint pos, bool& handled) {
    platform::RunReported([&] { StringGrid1MouseWheelDown(sender, shift, pos, handled); });
  };
  StringGrid1->OnMouseWheelUp = [this](QObject* sender, Qt::KeyboardModifiers shift, QPoint pos, bool& handled) {
    platform::RunReported([&] { StringGrid1MouseWheelUp(sender, shift, pos, handled); });
  };

  Label1 = newLabel("Volume :", this, 467, 328);

  TrackBar1 = new QSlider(Qt::Horizontal, this);
  TrackBar1->setGeometry(467, 352, 259, 25);
  // The range of 0 to 100 matches the Volume column, and the starting value of 100 matches
  // LabelVolume's first caption.
  TrackBar1->setRange(0, 100);
  TrackBar1->setValue(100);
  // Ticks at the two ends only.
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setTickInterval(100);
  // valueChanged also fires for setValue, so when StringGrid1Click loads a different volume,
  // TrackBar1Change runs over the whole selection.
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(TrackBar1); });

  LabelVolume = newLabel("100", this, 589, 383);
}

void TForm2::createOutputControls() {
  GroupBox1 = new QGroupBox("Select Sound output devices", this);
  GroupBox1->setGeometry(695, 8, 354, 281);
  // Word-wrapping buttons, so that the long "Select ..." captions fit their 103 by 57 places.
  const auto newButton = [](const QString& caption, QWidget* parent, QRect place) {
    QPushButton* button = new TWordWrapButton(caption, parent);
    button->setGeometry(place);
    return button;
  };
  ButtonConfigMainSPKR = newButton("Select Main SPKRs Device", GroupBox1, {18, 25, 103, 57});
  // Each device label's top is taken from kDeviceLabelTops by its group, the same index that
  // deviceLabel uses.
  LabelMainSpkrDevice = newLabel("Default", GroupBox1, kDeviceLabelLeft, kDeviceLabelTops[sgMainSKR]);
  ButtonConfigAmbientCockpit = newButton("Select Ambient Sound Device Cockpit", GroupBox1, {18, 88, 103, 57});
  LabelAmbientCockpitDevice = newLabel("Default", GroupBox1, kDeviceLabelLeft, kDeviceLabelTops[sgAmbientCKPT]);
  Button2 = newButton("Test", GroupBox1, {275, 99, 47, 36});
  ButtonConfigAmbientExterior = newButton("Select Ambient Sound Device Exterior", GroupBox1, {18, 151, 103, 57});
  LabelAmbientExteriorDevice =
      newLabel("Default", GroupBox1, kDeviceLabelLeft, kDeviceLabelTops[sgAmbientExterior]);
  Button3 = newButton("Test", GroupBox1, {275, 162, 47, 36});
  ButtonConfigAmbientCabin = newButton("Select Ambient Sound Device   Cabin", GroupBox1, {18, 214, 103, 57});
  LabelAmbientCabinDevice = newLabel("Default", GroupBox1, kDeviceLabelLeft, kDeviceLabelTops[sgAmbientCabin]);
  Button4 = newButton("Test", GroupBox1, {275, 225, 47, 36});
  // The main speakers' Test button belongs to the window, where the group's first Test button
  // would stand.
  Button1 = newButton("Test", this, {970, 44, 47, 36});
  CancelBtn = new QPushButton("Cancel", this);
  CancelBtn->setGeometry(467, 413, 75, 25);
  SaveBtn = new QPushButton("Save", this);
  SaveBtn->setGeometry(548, 413, 75, 25);

  connectClick(ButtonConfigMainSPKR, &TForm2::ButtonConfigMainSPKRClick);
  connectClick(ButtonConfigAmbientCockpit, &TForm2::ButtonConfigAmbientCockpitClick);
  connectClick(ButtonConfigAmbientExterior, &TForm2::ButtonConfigAmbientExteriorClick);
  connectClick(ButtonConfigAmbientCabin, &TForm2::ButtonConfigAmbientCabinClick);
  connectClick(Button1, &TForm2::Button1Click);
  connectClick(Button2, &TForm2::Button2Click);
  connectClick(Button3, &TForm2::Button3Click);
  connectClick(Button4, &TForm2::Button4Click);
  connectClick(CancelBtn, &TForm2::CancelBtnClick);
  connectClick(SaveBtn, &TForm2::SaveBtnClick);
}

// Picks the label by the group's value as an array index, so only the four output groups, with
// values 0 to 3, are valid.
QLabel* TForm2::deviceLabel(TSoundGroup group) const {
  QLabel* const labels[] = {LabelMainSpkrDevice, LabelAmbientCockpitDevice, LabelAmbientExteriorDevice,
                            LabelAmbientCabinDevice};
  return labels[group];
}

// A device name longer than the room before the Test button wraps onto more lines, centred on
// the designed line, instead of running under the button.
void TForm2::setDeviceCaption(TSoundGroup group, const QString& caption) {
  // Example: a name 200 pixels wide is capped at 134 and wraps. If heightForWidth then gives two
  // lines of 13, the height is 26 and the top moves by (13 - 26) / 2 = -6, which centres it on the
  // designed line.
  QLabel* label = deviceLabel(group);
  label->setText(caption);
  const int oneLine = label->fontMetrics().height();
  const int width = std::min(label->fontMetrics().horizontalAdvance(caption) + 1, kDeviceLabelRoom);
  // Wrapping is turned on only when the width was capped; a shorter name stays on one line at its
  // own width plus one pixel.
  label->setWordWrap(width == kDeviceLabelRoom);
  const int height = std::max(oneLine, label->heightForWidth(width));
  label->setGeometry(kDeviceLabelLeft, kDeviceLabelTops[group] + (oneLine - height) / 2, width, height);
}

// Chains each control after the one before it, so the array's order is the Tab order, which
// differs from the on-screen order.
void TForm2::setTabOrders() {
  QWidget* const order[] = {StringGrid1,
                            SaveBtn,
                            TrackBar1,
                            CancelBtn,
                            ButtonConfigMainSPKR,
                            ButtonConfigAmbientCockpit,
                            ButtonConfigAmbientCabin,
                            ButtonConfigAmbientExterior,
                            Button2,
                            Button3,
                            Button4,
                            Button1};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TForm2::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The grid is aligned to the window's left edge: it always fills the client height.
  StringGrid1->setGeometry(0, 0, kGridWidth, height());
}

// The row is entry + 1 because row 0 is the header. Refilling a row also refreshes its snapshot,
// so whatever the table holds when the window is filled or shown becomes what a close returns to.
void TForm2::fillRow(size_t entry) {
  const TplaySound& sound = playSounds[entry];
  const int row = static_cast<int>(entry) + 1;
  StringGrid1->SetCells(kNameCol, row, nameCellText(sound));
  StringGrid1->SetCells(kDeviceCol, row, SoundGroupText(sound.SoundGroup));
  StringGrid1->SetCells(kVolumeCol, row, QString::number(*sound.volume));
  playSoundsBackup[entry] = sound;
}

// Points the test player at its file and stops it, then sizes the grid and the snapshot to the
// table; the snapshot must be sized before fillRow writes into it.
void TForm2::FormCreate(QObject*) {
  platform::TALWavePlayer& testSound = SoundOutputs->ALWavePlayerTestSound;
  testSound.SetFileName(TestSoundFile());
  testSound.Stop();
  // The grid follows the table that was built: one row per entry below the header, so that no
  // row stands for a missing entry.
  const size_t length = playSounds.size() + 1;
  StringGrid1->SetRowCount(static_cast<int>(length));
  playSoundsBackup.assign(length, {});
  for (size_t i = 0; i < playSounds.size(); ++i) fillRow(i);
  const char* headers[] = {"Play", "Name", "Sound Device", "Volume"};
  for (int col = 0; col < 4; ++col) StringGrid1->SetCells(col, 0, headers[col]);
  StringGrid1->SetColWidths(kDeviceCol, kDeviceColWidth);
  // Run after the Device column's width is set, because fitNameColumn subtracts the other columns'
  // widths.
  fitNameColumn();
}

// The names are wider than the grid's default column: the Name column takes what its longest
// name needs, as far as the grid has room beside the other columns and the scroll bar.
void TForm2::fitNameColumn() {
  // The usable width is the grid's width minus both frame sides and a vertical scroll bar's width;
  // the scroll bar's width is reserved even when no bar shows.
  const int view = StringGrid1->width() - 2 * StringGrid1->frameWidth() -
                   StringGrid1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, StringGrid1);
  int others = 0;
  for (const int col : {kPlayCol, kDeviceCol, kVolumeCol}) others += StringGrid1->columnWidth(col);
  // The column never shrinks below its current width. Example: with 422 pixels of view and 250
  // taken by the other columns, the Name column gets at most 172.
  const int names = std::max(StringGrid1->columnWidth(kNameCol), StringGrid1->ContentWidth(kNameCol));
  StringGrid1->SetColWidths(kNameCol, std::min(names, view - others));
}

// Reloads every row, and so the snapshot, from the table, and loads the device names into the
// labels. The decoder's refresh hook calls it after each remote setting, so a remote change also
// survives Cancel.
void TForm2::FormShow(QObject*) {
  for (size_t i = 0; i < playSounds.size(); ++i) fillRow(i);
  const TDeviceNames names = OutputDeviceNames();
  for (const TSoundGroup group : kOutputGroups) setDeviceCaption(group, QString::fromStdString(names[group]));
  savedDeviceNames = names;
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window restored from the task bar was visible all along.
  if (!event->spontaneous()) platform::RunReported([this] { FormShow(this); });
}

void TForm2::StringGrid1DrawCell(QObject*, int ACol, int ARow, QRect Rect, QPainter& Canvas) {
  // Only the Play column's data rows get the check box; every other cell is returned without
  // drawing.
  if (ACol != kPlayCol || ARow < 1 || ARow > static_cast<int>(playSounds.size())) return;
  Canvas.fillRect(Rect, Qt::white);
  const QStyle* style = StringGrid1->style();
  QStyleOptionButton box;
  box.initFrom(StringGrid1);
  const int width = style->pixelMetric(QStyle::PM_IndicatorWidth, &box, StringGrid1);
  const int height = style->pixelMetric(QStyle::PM_IndicatorHeight, &box, StringGrid1);
  // The box sits kBoxIndent pixels in from the left and is centred vertically: in a 24-pixel row
  // with a 13-pixel indicator, its top is 5 pixels down.
  box.rect = QRect(Rect.left() + kBoxIndent, Rect.top() + (Rect.height() - height) / 2, width, height);
  box.state = QStyle::State_Enabled | (playSounds[ARow - 1].Play ? QStyle::State_On : QStyle::State_Off);
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &Canvas, StringGrid1);
}

// Acts on the grid's current cell. A click in the Play column flips that entry and reports its
// row; any click then loads the row's volume into the slider and LabelVolume.
void TForm2::StringGrid1Click(QObject*) {
  const int row = StringGrid1->Row();
  if (StringGrid1->Col() == kPlayCol) {
    playSounds[row - 1].Play = !playSounds[row - 1].Play;
    StringGrid1->viewport()->update();
    SendSoundList(row);
  }
  TrackBar1->setValue(StringGrid1->IntCell(kVolumeCol, row));
  setCaption(LabelVolume, StringGrid1->Cells(kVolumeCol, row));
  StringGrid1->viewport()->update();
}

// A release over the Play header flips Play for every row of a selection spanning more than one
// row. A one-row selection, or one reaching the header, is left alone.
void TForm2::StringGrid1MouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
  const TGridCoord cell = StringGrid1->MouseCoord({X, Y});
  if (cell.X != kPlayCol || cell.Y != 0) return;
  const TGridRect selection = StringGrid1->Selection();
  if (selection.Top == selection.Bottom || selection.Top < 1) return;
  for (int row = selection.Top; row <= selection.Bottom; ++row) {
    playSounds[row - 1].Play = !playSounds[row - 1].Play;
    StringGrid1->viewport()->update();
    SendSoundList(StringGrid1->Row());
  }
}

// Scrolls one row per notch and stops at the last row; Handled is set so that the event counts as
// dealt with.
void TForm2::StringGrid1MouseWheelDown(QObject*, Qt::KeyboardModifiers, QPoint, bool& Handled) {
  StringGrid1->SetTopRow(std::min(StringGrid1->TopRow() + 1, StringGrid1->RowCount() - 1));
  Handled = true;
}

void TForm2::StringGrid1MouseWheelUp(QObject*, Qt::KeyboardModifiers, QPoint, bool& Handled) {
  // Row 1 is the first row under the header, so the header row is never scrolled to the top.
  StringGrid1->SetTopRow(std::max(StringGrid1->TopRow() - 1, 1));
  Handled = true;
}

// Writes the slider's value into the Volume cell and the volume of every selected row, then
// reports the grid's current row.
void TForm2::TrackBar1Change(QObject*) {
  // A failure here is dropped: what was set before it stays.
  try {
    const int position = TrackBar1->value();
    const QString text = QString::number(position);
    const TGridRect selection = StringGrid1->Selection();
    for (int row = selection.Top; row <= selection.Bottom; ++row) {
      setCaption(LabelVolume, text);
      StringGrid1->SetCells(kVolumeCol, row, text);
      StringGrid1->viewport()->update();
      *playSounds[row - 1].volume = position;
    }
    SendSoundList(StringGrid1->Row());
  } catch (...) {
  }
}

// Copies the snapshot back entry by entry; its extra last element is never read.
void TForm2::restoreSnapshot() {
  for (size_t i = 0; i < playSounds.size(); ++i) playSounds[i] = playSoundsBackup[i];
}

// Every close rolls the table back to the snapshot and reports the whole list, including the close
// that ends Save; after Save the snapshot already equals the table, so nothing saved is lost.
void TForm2::FormCloseQuery(QObject*, bool& CanClose) {
  restoreSnapshot();
  SendSoundList(kWholeSoundList);
  CanClose = true;
}

// The close goes ahead only when RunReported returns true and the query left canClose set.
void TForm2::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  if (platform::RunReported([&] { FormCloseQuery(this, canClose); }) && canClose)
    event->accept();
  else
    event->ignore();
}

// Plugs the one test player into channel 0 of the group's mixer and that mixer into the group's
// output, then restarts it, which moves the test off whichever group it played on before.
void TForm2::testOutput(TSoundGroup group) {
  platform::TALWavePlayer& testSound = SoundOutputs->ALWavePlayerTestSound;
  platform::TALAudioMixer& mixer = *SoundOutputs->MixerOf(group);
  platform::TALAudioOut& output = *SoundOutputs->OutputOf(group);
  testSound.Stop();
  testSound.OutputPin.Disconnect();
  mixer.Channels[0]->InputPin.Connect(testSound.OutputPin);
  // The link that the main window's design makes, made afresh.
  output.InputPin.Disconnect();
  output.InputPin.Connect(mixer.OutputPin);
  testSound.Start();
}

void TForm2::Button1Click(QObject*) { testOutput(sgMainSKR); }
void TForm2::Button2Click(QObject*) { testOutput(sgAmbientCKPT); }
void TForm2::Button3Click(QObject*) { testOutput(sgAmbientExterior); }
void TForm2::Button4Click(QObject*) { testOutput(sgAmbientCabin); }

void TForm2::selectDevice(TSoundGroup group) {
  SoundOutputs->ALWavePlayerTestSound.Stop();
  platform::TALAudioOut& output = *SoundOutputs->OutputOf(group);
  // Nothing changes unless the dialog reports a choice; the output is disabled around the caption
  // update and enabled again afterwards.
  if (!deviceSelectDialog_(output, this)) return;
  output.SetEnabled(false);
  setDeviceCaption(group, QString::fromStdString(output.Device.DeviceName()));
  output.SetEnabled(true);
}

void TForm2::ButtonConfigMainSPKRClick(QObject*) { selectDevice(sgMainSKR); }
void TForm2::ButtonConfigAmbientCockpitClick(QObject*) { selectDevice(sgAmbientCKPT); }
void TForm2::ButtonConfigAmbientExteriorClick(QObject*) { selectDevice(sgAmbientExterior); }
void TForm2::ButtonConfigAmbientCabinClick(QObject*) { selectDevice(sgAmbientCabin); }

// The snapshot is taken before SaveSettings, so the close that follows keeps the saved values
// instead of older ones.
void TForm2::SaveBtnClick(QObject*) {
  for (size_t i = 0; i < playSounds.size(); ++i) playSoundsBackup[i] = playSounds[i];
  SaveSettings();
  SendSoundList(kWholeSoundList);
  close();
}

void TForm2::CancelBtnClick(QObject*) {
  restoreSnapshot();
  SendSoundList(kWholeSoundList);
  // Puts the outputs back to the devices read at the last show, undoing device choices made since
  // then.
  SetOutputsEnabled(savedDeviceNames);
  close();
}
