#pragma once
// A push button whose caption wraps onto several lines to fit the button's width. Main thread
// only; the button belongs to its parent widget.
#include <QPushButton>

class TWordWrapButton : public QPushButton {
 public:
  TWordWrapButton(const QString& caption, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
