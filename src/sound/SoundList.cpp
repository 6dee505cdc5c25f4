/*
 * Reports the options grid's rows through MSG_SOUND_LIST messages whose WParam says what each
 * value is: 159 carries the row count, 160 + row the volume, 1000 + row Play and 2000 + row mute.
 * A row's name goes as the text "row@name". SendSoundList checks the row, sends the count, then
 * sends one row or every row through sendRow.
 */
#include "SoundList.h"

#include "link/AnsiText.h"
#include "link/MsgDLL.h"
#include "link/Version.h"
#include "sound/OptionsWindow.h"
#include "sound/SoundMessages.h"
#include "sound/SoundTable.h"
#include "sound/StringGrid.h"

namespace {

constexpr int32_t kCountWParam = 159;
constexpr int32_t kVolumeBase = 160;
constexpr int32_t kPlayBase = 1000;
constexpr int32_t kMuteBase = 2000;

void sendRow(const TStringGrid& grid, int32_t row, bool withName) {
  // Grid row r shows table entry r - 1, so row 1 reads playSounds[0].
  const TplaySound& entry = playSounds[row - 1];
  if (withName) {
    const QString text = QString::number(row) + "@" + grid.Cells(kNameCol, row);
    SendInstrText(kSoundListInstr, MSG_SOUND_LIST, suitelink::ToAnsi(text.toStdString()).c_str());
  }
  SendInstrMsg(kSoundListInstr, MSG_SOUND_LIST, kVolumeBase + row, grid.IntCell(kVolumeCol, row));
  SendInstrMsg(kSoundListInstr, MSG_SOUND_LIST, kPlayBase + row, suitelink::BoolToInt(entry.Play));
  SendInstrMsg(kSoundListInstr, MSG_SOUND_LIST, kMuteBase + row, suitelink::BoolToInt(*entry.mute));
}

}  // namespace

void SendSoundList(int32_t row) {
  const TStringGrid& grid = *Form2->StringGrid1;
  const int32_t rows = grid.RowCount();
  // No caller passes another row; such a request reports nothing.
  if (row != kWholeSoundList && (row < 1 || row >= rows)) return;
  SendInstrMsg(kSoundListInstr, MSG_SOUND_LIST, kCountWParam, rows);
  if (row != kWholeSoundList) {
    sendRow(grid, row, false);
    return;
  }
  // Row 0 is the grid's header, so entries start at row 1.
  for (int32_t r = 1; r < rows; ++r) sendRow(grid, r, true);
}
