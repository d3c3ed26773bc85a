// TXPMenu: restyles a form's panels, edits, radio buttons and speed buttons in a flat look while
// Active: single-line frames in softened tones of the control's colour, and a light tint of the
// highlight colour on the control under the pointer or holding the focus; a selected radio button
// shows a highlight-coloured dot. Labels, pictures and the status bar keep their own look, and so
// do the form's dialogs and message boxes: the look reaches only the form's client area (the
// central widget of a main window). The form has no menus, so of the menu settings only those
// that shape this look are kept.
#pragma once

#include <QColor>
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

  // Working colours from the system's scheme (highlight, button face) rather than Color and
  // SelectColor.
  bool UseSystemColors = true;
  // The focused radio button gets the tint too.
  bool DrawSelect = true;
  QColor Color;
  QColor SelectColor;

 private:
  // The widget the look is set on: the form's client area.
  QWidget* Target() const;

  QWidget* owner_;
  bool active_ = false;
};
