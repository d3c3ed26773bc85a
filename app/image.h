// TImage: the picture pane's image. It shows its picture at natural size with the top-left corner
// at ((W - w) / 2, (H - h) / 2), each halved with truncation toward zero, so a pane smaller than
// the picture crops it equally on both sides. The picture is never scaled.
#pragma once

#include <QLabel>
#include <QPoint>

class TImage : public QLabel {
  Q_OBJECT

 public:
  explicit TImage(QWidget* parent = nullptr) : QLabel(parent) {}

  // Where the picture's top-left corner is drawn for the current size.
  QPoint PictureOffset() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
