#include "app/status_bar.h"

#include <QFontDatabase>
#include <QResizeEvent>
#include <QSizeGrip>
#include <algorithm>

namespace {

constexpr int kProgressWidth = 160;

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
      message_(NewPanel(this, "MessagePanel")),
      progress_(new QProgressBar(this)) {
  setFont(SystemStatusFont());
  progress_->setObjectName(QStringLiteral("ProgressBar"));
  progress_->setRange(0, 1000);
  progress_->setFocusPolicy(Qt::NoFocus);
  progress_->hide();
  PlacePanels();
}

void TStatusBar::ShowProgress(int permille) {
  progress_->setValue(std::clamp(permille, 0, 1000));
  if (progress_->isHidden()) {
    PlacePanels();
    progress_->show();
  }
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
  // The progress bar sits inside the message panel's bevel, left of the size grip; on a narrow
  // window it gives way to the panel's text.
  auto* grip = findChild<QSizeGrip*>();
  const int right = width() - (grip != nullptr ? grip->sizeHint().width() : 0) - 2;
  const int left = std::max(title_width_ + width() / 4, right - kProgressWidth);
  progress_->setGeometry(left, 2, std::max(0, right - left), std::max(0, height() - 4));
  // The size grip stays usable on top of the message panel's right end.
  if (grip != nullptr) grip->raise();
}
