#include "WordWrapButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

TWordWrapButton::TWordWrapButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void TWordWrapButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  // The style draws the bevel and the focus frame; the caption is drawn here, wrapped.
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  painter.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap, option.palette, isEnabled(), caption,
                       QPalette::ButtonText);
}
