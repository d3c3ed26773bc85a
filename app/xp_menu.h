// TXPMenu: restyles a form's panels, edits, radio buttons and speed buttons in a flat look while
// Active: single-line frames in softened tones of the control's colour, and a light tint of the
// highlight colour on the control under the pointer or holding the focus; a selected radio button
// shows a highlight-coloured dot. Labels, pictures and the status bar keep their own look. The
// form has no menus, so the menu settings are kept but show no effect.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

class QWidget;

class TXPMenu : public QObject {
  Q_OBJECT

 public:
  explicit TXPMenu(QWidget* owner);

  bool Active() const { return active_; }
  // Applies the look to the owner form, or takes it away.
  void SetActive(bool active);

  // The style sheet the look consists of, from the current settings.
  QString StyleSheet() const;

  bool AutoDetect = false;
  // Working colours from the system's scheme (highlight, button face, shadow) rather than the
  // colour settings below.
  bool UseSystemColors = true;
  bool DrawSelect = true;
  bool OverrideOwnerDraw = false;
  bool Gradient = false;
  bool FlatMenu = false;
  int DimLevel = 30;
  int GrayLevel = 10;
  int IconWidth = 24;
  QFont Font;
  QColor Color;
  QColor IconBackColor;
  QColor MenuBarColor;
  QColor SeparatorColor;
  QColor SelectColor;
  QColor SelectBorderColor;
  QColor CheckedColor;
  QColor SelectFontColor;
  QColor DisabledColor;

 private:
  QWidget* owner_;
  bool active_ = false;
};
