/*
 * Adapts QTableWidget to a grid whose row 0 is the horizontal header and whose rows 1 and up are
 * the table's item rows, shifting every row number by one at the boundary. A cell delegate lets
 * the default painting finish, then hands each cell to DrawCell and so to OnDrawCell. Mouse, key
 * and wheel events are turned into the OnClick, OnMouseUp and wheel-step callbacks; an event
 * filter does the same for the header viewport and the vertical scroll bar. The scroll overrides
 * keep the scroll-bar value equal to the top row, even past the point where the last row reaches
 * the bottom.
 */
#include "StringGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <stdexcept>
#include <utility>

namespace {

constexpr int kDefaultColWidth = 64;
constexpr int kDefaultRowHeight = 24;
// One wheel notch in Qt angleDelta units (eighths of a degree), so finer high-resolution deltas
// add up before a step fires.
constexpr int kWheelStep = 120;

// Paints each item cell as usual, then calls the grid with the row shifted into grid numbering.
// save and restore keep any pen or clip changes made by OnDrawCell out of the next cell's
// painting.
class TCellDelegate : public QStyledItemDelegate {
 public:
  explicit TCellDelegate(TStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    grid_->DrawCell(index.column(), index.row() + 1, option.rect, *painter);
    painter->restore();
  }

 private:
  TStringGrid* grid_;
};

}  // namespace

// The table starts with no item rows, so RowCount is 1: the header alone.
TStringGrid::TStringGrid(int colCount, QWidget* parent) : QTableWidget(0, colCount, parent) {
  setItemDelegate(new TCellDelegate(this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setShowGrid(true);
  setWordWrap(false);
  // Tab leaves the grid for the next control, as in every other control of the window.
  setTabKeyNavigation(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // A scroll-bar value is then a row, which TopRow relies on.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

  verticalHeader()->hide();
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

  QHeaderView* header = horizontalHeader();
  header->setMinimumHeight(kDefaultRowHeight);
  header->setDefaultSectionSize(kDefaultColWidth);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The header is a row of fixed cells: a press on it selects nothing.
  header->setSectionsClickable(false);
  header->setHighlightSections(false);
  header->viewport()->installEventFilter(this);
  // A wheel step over the scroll bar is one step of the grid, not the scroll bar's own lines.
  verticalScrollBar()->installEventFilter(this);
}

int TStringGrid::RowCount() const { return rowCount() + 1; }

void TStringGrid::SetRowCount(int count) {
  // SetRowCount(5) gives four item rows; a count of 0 or 1 leaves only the header.
  setRowCount(std::max(0, count - 1));
  // This restores a current cell after the rows go from none to some, giving the first cell of row
  // 1 as RowCount promises.
  if (!currentIndex().isValid() && rowCount() > 0) FocusCell(0, 1);
}

QString TStringGrid::Cells(int col, int row) const {
  const QTableWidgetItem* cell = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
  return cell != nullptr ? cell->text() : QString();
}

void TStringGrid::SetCells(int col, int row, const QString& text) {
  // An absent item is created rather than written, so a header or cell with no item yet still
  // takes the text.
  QTableWidgetItem* cell = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
  if (cell != nullptr) {
    cell->setText(text);
  } else if (row == 0) {
    setHorizontalHeaderItem(col, new QTableWidgetItem(text));
  } else {
    setItem(row - 1, col, new QTableWidgetItem(text));
  }
}

int32_t TStringGrid::IntCell(int col, int row) const {
  const QString text = Cells(col, row);
  bool ok = false;
  // Any text that is not a whole decimal fitting in 32 bits, such as "", "4.2" or "x", leaves ok
  // false.
  const int32_t value = text.toInt(&ok, 10);
  if (!ok) throw std::runtime_error("'" + text.toStdString() + "' is not a valid integer value");
  return value;
}

void TStringGrid::SetColWidths(int col, int width) { horizontalHeader()->resizeSection(col, width); }

int TStringGrid::Col() const { return currentColumn(); }

int TStringGrid::Row() const { return currentRow() + 1; }

void TStringGrid::FocusCell(int col, int row) { setCurrentCell(row - 1, col); }

TGridRect TStringGrid::Selection() const {
  // Top 1 with Bottom 0 makes the rectangle empty when there is no current cell.
  if (!currentIndex().isValid()) return {0, 1, -1, 0};
  // The rectangle starts at the current cell and grows to cover each selected range. For example,
  // current cell (2,3) and a range over columns 1 to 2 and item rows 4 to 6 give Left 1, Top 3,
  // Right 2, Bottom 7.
  TGridRect rect{Col(), Row(), Col(), Row()};
  for (const QTableWidgetSelectionRange& range : selectedRanges()) {
    rect.Left = std::min(rect.Left, range.leftColumn());
    rect.Right = std::max(rect.Right, range.rightColumn());
    rect.Top = std::min(rect.Top, range.topRow() + 1);
    rect.Bottom = std::max(rect.Bottom, range.bottomRow() + 1);
  }
  return rect;
}

int TStringGrid::TopRow() const { return verticalScrollBar()->value() + 1; }

void TStringGrid::SetTopRow(int row) {
  // The row is clamped to 1 through the last row, then made 0-based. With RowCount 10, row 20
  // becomes scroll value 8 and row 0 becomes 0.
  const int value = std::clamp(row, 1, std::max(1, RowCount() - 1)) - 1;
  QScrollBar* bar = verticalScrollBar();
  // The view's own maximum stops where the last row reaches the bottom. setValue would clamp to
  // it, so the maximum is raised first.
  if (value > bar->maximum()) bar->setMaximum(value);
  bar->setValue(value);
}

void TStringGrid::scrollContentsBy(int dx, int dy) {
  QTableWidget::scrollContentsBy(dx, dy);
  // At the end of its range the view would put the last row at the bottom; the grid keeps the
  // scroll-bar row at the top.
  QHeaderView* rows = verticalHeader();
  // With per-item scrolling the scroll value is a row index, and that row's position is the offset
  // that puts it at the top.
  const int wanted = rows->sectionPosition(verticalScrollBar()->value());
  if (dy != 0 && rows->offset() != wanted) {
    rows->setOffset(wanted);
    viewport()->update();
  }
}

void TStringGrid::updateGeometries() {
  // The view's own range ends where the last row reaches the bottom; keep a top row set
  // beyond that.
  const int top = verticalScrollBar()->value();
  QTableWidget::updateGeometries();
  QScrollBar* bar = verticalScrollBar();
  // The raised range is restored only while that value is still an existing row.
  if (top > bar->maximum() && top < rowCount()) {
    bar->setMaximum(top);
    bar->setValue(top);
  }
}

TGridCoord TStringGrid::MouseCoord(QPoint point) const {
  const QHeaderView* header = horizontalHeader();
  if (header->isVisible() && header->geometry().contains(point)) {
    // The header's geometry is in grid coordinates, so x is shifted into the header's own
    // coordinates.
    const int col = header->logicalIndexAt(point.x() - header->x());
    return col < 0 ? TGridCoord{} : TGridCoord{col, 0};
  }
  if (!viewport()->geometry().contains(point)) return {};
  const QPoint inView = point - viewport()->pos();
  const int col = columnAt(inView.x());
  const int row = rowAt(inView.y());
  return col < 0 || row < 0 ? TGridCoord{} : TGridCoord{col, row + 1};
}

void TStringGrid::DrawCell(int ACol, int ARow, QRect rect, QPainter& canvas) {
  if (OnDrawCell) OnDrawCell(this, ACol, ARow, rect, canvas);
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
  // Only a left press on an item arms OnClick; a press on empty space or with another button does
  // not.
  pressedInCell_ = event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid();
  QTableWidget::mousePressEvent(event);
}

// A fast second click comes as a double-click; the grid takes it as the press that it is.
void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  // The synthetic press has the same positions, buttons and modifiers, so the second click moves
  // the current cell and arms OnClick exactly as a first press would.
  QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(), event->globalPosition(),
                    event->button(), event->buttons(), event->modifiers(), event->pointingDevice());
  mousePressEvent(&press);
  event->setAccepted(press.isAccepted());
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
  QTableWidget::mouseReleaseEvent(event);
  // exchange disarms the press, so each press gives at most one OnClick. OnClick runs before
  // OnMouseUp, whose point is mapped from viewport to grid coordinates.
  if (std::exchange(pressedInCell_, false) && event->button() == Qt::LeftButton && OnClick) OnClick(this);
  mouseReleased(event->button(), event->modifiers(), viewport()->mapTo(this, event->position().toPoint()));
}

void TStringGrid::mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pointInGrid) {
  if (OnMouseUp) OnMouseUp(this, button, modifiers, pointInGrid.x(), pointInGrid.y());
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
  const QModelIndex before = currentIndex();
  QTableWidget::keyPressEvent(event);
  // Keys that leave the current cell in place, such as a move at the grid's edge, raise no
  // OnClick.
  if (currentIndex() != before && OnClick) OnClick(this);
}

// The grid has no search by typing: letters never move the current cell.
void TStringGrid::keyboardSearch(const QString&) {}

void TStringGrid::wheelEvent(QWheelEvent* event) {
  if (wheelSteps(*event, viewport()->mapTo(this, event->position().toPoint())))
    event->accept();
  else
    QTableWidget::wheelEvent(event);
}

bool TStringGrid::wheelSteps(const QWheelEvent& event, QPoint pointInGrid) {
  // Deltas accumulate across events: three high-resolution events of 40 make one step on the
  // third. A positive y means the wheel turned away from the user, so that step goes to
  // OnMouseWheelUp.
  wheelRemainder_ += event.angleDelta().y();
  bool handled = true;
  // wheelStep is called before the && so every step reaches its handler, even after an earlier
  // step went unhandled.
  for (; wheelRemainder_ >= kWheelStep; wheelRemainder_ -= kWheelStep)
    handled = wheelStep(false, event.modifiers(), pointInGrid) && handled;
  for (; wheelRemainder_ <= -kWheelStep; wheelRemainder_ += kWheelStep)
    handled = wheelStep(true, event.modifiers(), pointInGrid) && handled;
  // An event that completes no whole step returns true, so the caller consumes it without
  // scrolling.
  return handled;
}

bool TStringGrid::wheelStep(bool down, Qt::KeyboardModifiers modifiers, QPoint pointInGrid) {
  // Without a handler the step stays unhandled and the default scrolling follows.
  bool handled = false;
  const auto& handler = down ? OnMouseWheelDown : OnMouseWheelUp;
  if (handler) handler(this, modifiers, pointInGrid, handled);
  return handled;
}

bool TStringGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == verticalScrollBar() && event->type() == QEvent::Wheel) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    // Returning the handlers' result decides whether the scroll bar still scrolls on its own: true
    // consumes the event.
    return wheelSteps(*wheel, verticalScrollBar()->mapTo(this, wheel->position().toPoint()));
  }
  if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A release over the header also reaches OnMouseUp, mapped into grid coordinates; the event
    // still goes on to the header.
    mouseReleased(mouse->button(), mouse->modifiers(),
                  horizontalHeader()->viewport()->mapTo(this, mouse->position().toPoint()));
  }
  return QTableWidget::eventFilter(watched, event);
}
