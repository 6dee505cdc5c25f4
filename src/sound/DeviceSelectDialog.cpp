/*
 * Shows a modal list of the output's playback devices with the current one preselected, and on
 * confirmation writes the chosen name back as the output's device name.
 */
#include "DeviceSelectDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/audio/AudioOut.h"

namespace {

constexpr const char* kDefaultDevice = "Default";

// Row 0 is always the default entry, so row i above 0 is entry i - 1 of the device list.
QStringList deviceNames(const platform::TALAudioOut& output) {
  std::vector<std::string> list;
  output.Device.GetDeviceList(list);
  QStringList names{kDefaultDevice};
  for (const std::string& name : list) names << QString::fromStdString(name);
  return names;
}

// The entry that the output's name stands for: its own, or "Default" for any letter case of it.
int currentEntry(const QStringList& names, const QString& current) {
  // A name that is not in the list makes indexOf give -1, and then no row is selected.
  if (current.compare(kDefaultDevice, Qt::CaseInsensitive) == 0) return 0;
  return static_cast<int>(names.indexOf(current));
}

}  // namespace

bool ShowDeviceSelctDialog(platform::TALAudioOut& output, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle("Select Device");
  dialog.setModal(true);
  // The widgets are children of the dialog on the stack and are destroyed with it when the call
  // returns.
  auto* list = new QListWidget(&dialog);
  const QStringList names = deviceNames(output);
  list->addItems(names);
  list->setCurrentRow(currentEntry(names, QString::fromStdString(output.Device.DeviceName())));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(list);
  layout->addWidget(buttons);
  dialog.resize(360, 240);

  // A cancel, or an accept with no row selected, gives false and leaves the name unchanged;
  // choosing row 0 stores the literal Default.
  if (dialog.exec() != QDialog::Accepted || list->currentItem() == nullptr) return false;
  output.Device.SetDeviceName(list->currentItem()->text().toStdString());
  return true;
}
