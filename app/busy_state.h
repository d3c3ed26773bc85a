// TBusyState: the window's state while a command works. Entering it shows the busy cursor and
// "数据正处理中..." in the message panel and repaints the form at once. Finish shows the
// completion text. Leaving it, on every path, brings the normal cursor back; a command that an
// error ended leaves the message panel empty rather than pretending to be still busy.
#pragma once

#include <QString>

class QWidget;
class TStatusBar;

class TBusyState {
 public:
  TBusyState(QWidget& form, TStatusBar& status_bar);
  ~TBusyState();
  TBusyState(const TBusyState&) = delete;
  TBusyState& operator=(const TBusyState&) = delete;

  void Finish(const QString& completion_text);

 private:
  TStatusBar& status_bar_;
  bool finished_ = false;
};
