/*
 * Each constructor sets exactly one override cursor and the destructor removes exactly one, so
 * busy states may nest; Finish only records that the completion text replaced the busy text.
 */
#include "app/busy_state.h"

#include <QApplication>
#include <QWidget>

#include "app/status_bar.h"

TBusyState::TBusyState(QWidget& form, TStatusBar& status_bar) : status_bar_(status_bar) {
  QApplication::setOverrideCursor(Qt::BusyCursor);
  status_bar_.SetMessageText(QStringLiteral("数据正处理中..."));
  // Painted at once because the handler then blocks in its command.
  form.repaint();
}

TBusyState::~TBusyState() {
  if (!finished_) status_bar_.SetMessageText(QString());
  QApplication::restoreOverrideCursor();
}

void TBusyState::Finish(const QString& completion_text) {
  status_bar_.SetMessageText(completion_text);
  finished_ = true;
}
