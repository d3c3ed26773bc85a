/*
 * Paints the label's pixmap itself at PictureOffset, in device-independent size, instead of using
 * QLabel's painting; without a pixmap nothing is drawn.
 */
#include "app/image.h"

#include <QPainter>

QPoint TImage::PictureOffset() const {
  const QSize picture = pixmap().deviceIndependentSize().toSize();
  return {(width() - picture.width()) / 2, (height() - picture.height()) / 2};
}

void TImage::paintEvent(QPaintEvent* /*event*/) {
  const QPixmap picture = pixmap();
  if (picture.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(PictureOffset(), picture);
}
