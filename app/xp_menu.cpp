#include "app/xp_menu.h"

#include <QMainWindow>
#include <QWidget>

namespace {

QColor Mix(const QColor& a, const QColor& b, double share_of_b) {
  const auto blend = [share_of_b](int x, int y) {
    return static_cast<int>(x + (y - x) * share_of_b + 0.5);
  };
  return QColor(blend(a.red(), b.red()), blend(a.green(), b.green()), blend(a.blue(), b.blue()));
}

}  // namespace

TXPMenu::TXPMenu(QWidget* owner) : QObject(owner), owner_(owner) {}

QWidget* TXPMenu::Target() const {
  // A style sheet reaches every child, windows included: set on the form itself, it would also
  // restyle the dialogs and message boxes the form is parent of.
  if (auto* window = qobject_cast<QMainWindow*>(owner_); window && window->centralWidget()) {
    return window->centralWidget();
  }
  return owner_;
}

void TXPMenu::SetActive(bool active) {
  active_ = active;
  Target()->setStyleSheet(active ? StyleSheet() : QString());
}

QString TXPMenu::StyleSheet() const {
  const QPalette system = owner_->palette();
  const QColor face = UseSystemColors || !Color.isValid() ? system.color(QPalette::Button) : Color;
  const QColor highlight =
      UseSystemColors || !SelectColor.isValid() ? system.color(QPalette::Highlight) : SelectColor;
  const QColor shadow = system.color(QPalette::Dark);
  const QColor base = system.color(QPalette::Base);
  // Softened frames: the face colour moved towards the shadow; tints: the highlight colour
  // moved most of the way towards white.
  const QString frame = Mix(face, shadow, 0.45).name();
  const QString hot_frame = highlight.name();
  const QString tint = Mix(highlight, Qt::white, 0.80).name();
  const QString pressed_tint = Mix(highlight, Qt::white, 0.55).name();
  const QString dot = highlight.name();
  const QString well = base.name();

  QString sheet;
  // Panels: one frame line, and one pixel of padding so that children keep their 2-pixel inset.
  sheet += QStringLiteral(".QFrame { border: 1px solid %1; padding: 1px; }\n").arg(frame);
  sheet += QStringLiteral("QLineEdit { border: 1px solid %1; padding: 0px 1px; }\n").arg(frame);
  sheet +=
      QStringLiteral("QLineEdit:hover, QLineEdit:focus { border-color: %1; }\n").arg(hot_frame);
  // An edit whose stored colour is the button face keeps it under the flat look.
  sheet +=
      QStringLiteral("QLineEdit[Color=\"clBtnFace\"] { background-color: %1; }\n").arg(face.name());
  sheet += QStringLiteral(
               "QToolButton { border: 1px solid %1; background-color: %2; }\n"
               "QToolButton:hover { border-color: %3; background-color: %4; }\n"
               "QToolButton:pressed { border-color: %3; background-color: %5; }\n")
               .arg(frame, face.name(), hot_frame, tint, pressed_tint);
  sheet +=
      QStringLiteral(
          "QRadioButton::indicator { width: 11px; height: 11px; border: 1px solid %1;"
          " border-radius: 6px; background-color: %2; }\n"
          "QRadioButton::indicator:hover, QRadioButton::indicator:focus { border-color: %3;"
          " background-color: %4; }\n"
          "QRadioButton::indicator:checked { background-color: qradialgradient(cx:0.5, cy:0.5,"
          " radius:0.5, fx:0.5, fy:0.5, stop:0 %5, stop:0.45 %5, stop:0.55 %2, stop:1 %2); }\n")
          .arg(frame, well, hot_frame, tint, dot);
  if (DrawSelect) {
    sheet += QStringLiteral("QRadioButton:focus { background-color: %1; }\n").arg(tint);
  }
  return sheet;
}
