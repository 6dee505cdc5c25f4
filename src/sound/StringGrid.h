#pragma once
// A grid of text cells with one fixed header row, in the manner of the options window's sound
// grid: rows are numbered with the header as row 0, so row r of the grid is item row r - 1 of
// the table below it. Main thread only; the grid belongs to its parent widget.
//
// Events are plain callbacks, called on the main thread:
// - OnClick: when a mouse click (at the left button's release, after a press in a cell, the
//   second press of a double-click included) or a keyboard move sets the current cell;
// - OnDrawCell: after the grid has drawn a cell of rows 1 and up, with the grid's painter;
// - OnMouseUp: a mouse button released over the grid (header included), after OnClick;
// - OnMouseWheelDown / OnMouseWheelUp: one wheel step each, over the cells or the scroll bar; when a handler sets Handled the
//   grid does nothing more with the wheel event; otherwise the view scrolls as usual.
#include <QPoint>
#include <QRect>
#include <QTableWidget>
#include <cstdint>
#include <functional>

class QPainter;

struct TGridCoord {
  int X = -1;  // column
  int Y = -1;  // row, 0 = header
};

struct TGridRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

class TStringGrid : public QTableWidget {
 public:
  TStringGrid(int colCount, QWidget* parent);

  // Rows including the header row. While there are rows below the header, one of their cells
  // is current: the first cell of row 1 until the user moves.
  int RowCount() const;
  void SetRowCount(int count);

  QString Cells(int col, int row) const;
  void SetCells(int col, int row, const QString& text);
  // A cell's text read as a decimal 32-bit integer; throws std::runtime_error when it is not one.
  int32_t IntCell(int col, int row) const;

  void SetColWidths(int col, int width);
  // The width that col needs to show the text of each of its cells whole.
  int ContentWidth(int col) const { return sizeHintForColumn(col); }

  // The current cell; its row counts the header.
  int Col() const;
  int Row() const;
  // Moves the current cell and collapses the selection onto it, without OnClick.
  void FocusCell(int col, int row);

  // The selected range of cells, always containing the current cell; without rows below the
  // header it is empty (Top greater than Bottom).
  TGridRect Selection() const;

  // The first row shown below the header. It may go up to the last row, which then stands
  // alone at the top.
  int TopRow() const;
  void SetTopRow(int row);

  // The cell under a point in the grid's own coordinates; row 0 over the header, {-1, -1}
  // outside every cell.
  TGridCoord MouseCoord(QPoint point) const;

  std::function<void(QObject* Sender)> OnClick;
  std::function<void(QObject* Sender, int ACol, int ARow, QRect Rect, QPainter& Canvas)> OnDrawCell;
  std::function<void(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>
      OnMouseUp;
  std::function<void(QObject* Sender, Qt::KeyboardModifiers Shift, QPoint MousePos, bool& Handled)>
      OnMouseWheelDown;
  std::function<void(QObject* Sender, Qt::KeyboardModifiers Shift, QPoint MousePos, bool& Handled)>
      OnMouseWheelUp;

  // Called by the cell delegate once it has drawn a cell.
  void DrawCell(int ACol, int ARow, QRect rect, QPainter& canvas);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyboardSearch(const QString& search) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pointInGrid);
  // The whole steps that the wheel has turned so far, each handed to its handler; whether the
  // handlers handled them all.
  bool wheelSteps(const QWheelEvent& event, QPoint pointInGrid);
  // Whether a handler handled the step.
  bool wheelStep(bool down, Qt::KeyboardModifiers modifiers, QPoint pointInGrid);

  bool pressedInCell_ = false;
  int wheelRemainder_ = 0;
};
