#include "app/status_bar.h"

#include <QFontDatabase>
#include <QResizeEvent>
#include <QSizeGrip>

namespace {

QLabel* NewPanel(QStatusBar* bar, const char* name) {
  auto* panel = new QLabel(bar);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setTextFormat(Qt::PlainText);
  panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  panel->setIndent(2);
  return panel;
}

// The system font with every property set explicitly, so none is inherited from the form.
QFont SystemStatusFont() {
  const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  QFont font;
  font.setFamilies(system.families().isEmpty() ? QStringList{system.family()} : system.families());
  if (system.pixelSize() > 0) {
    font.setPixelSize(system.pixelSize());
  } else {
    font.setPointSizeF(system.pointSizeF());
  }
  font.setWeight(system.weight());
  font.setItalic(false);
  font.setStyleStrategy(QFont::PreferDefault);
  return font;
}

}  // namespace

TStatusBar::TStatusBar(QWidget* parent)
    : QStatusBar(parent),
      title_(NewPanel(this, "TitlePanel")),
      message_(NewPanel(this, "MessagePanel")) {
  setFont(SystemStatusFont());
  PlacePanels();
}

void TStatusBar::SetTitleWidth(int width) {
  title_width_ = width;
  PlacePanels();
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  PlacePanels();
}

void TStatusBar::PlacePanels() {
  title_->setGeometry(0, 0, title_width_, height());
  message_->setGeometry(title_width_, 0, std::max(0, width() - title_width_), height());
  // The size grip stays usable on top of the message panel's right end.
  if (auto* grip = findChild<QSizeGrip*>()) grip->raise();
}
