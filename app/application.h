// TApplication: the program's one application object. At start-up it loads the program icon,
// Qt's Chinese texts for its own dialogs and buttons, the form font's substitutes and the
// application style; it carries the title and shows the default error report.
#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>
#include <exception>

class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);

  // The title: the caption of the error box. The main form's caption carries the same text.
  QString Title() const { return title_; }
  void SetTitle(const QString& title) { title_ = title; }

  // The default error report: releases the mouse grab, then shows the error's message by the
  // rule of ErrorReportText in a critical message box captioned with the title. A silent abort
  // is not shown. The program goes on running.
  static void HandleException(const std::exception_ptr& error);

  // Last-resort net for an error thrown straight out of an event delivery.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  QString title_;
  QTranslator qt_texts_;
};

// The running application object.
TApplication* Application();
