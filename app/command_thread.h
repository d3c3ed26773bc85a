// TCommandThread: runs a command's operation on a thread of its own, so that the window goes on
// painting and answering the desktop while it works. The command's handler still reads from top
// to bottom: Run returns when the operation has ended and raises its error again. Meanwhile the
// form holds its input (see held_input.h), and an operation that runs longer than half a second
// shows its progress in the status bar. A stop request makes the operation stop at its next safe
// point; a command stopped that way ends silently.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

#include "lines/operations.h"

class QEventLoop;
class QWidget;
class TStatusBar;

class TCommandThread : public QObject {
 public:
  using Operation = std::function<void(const tovrin::Progress&)>;
  using ProgressHook = std::function<void(uint64_t done, uint64_t total)>;

  TCommandThread(QWidget& form, TStatusBar& status_bar);
  // Stops and waits for an operation still running, so that nothing it uses goes away under it.
  ~TCommandThread() override;
  TCommandThread(const TCommandThread&) = delete;
  TCommandThread& operator=(const TCommandThread&) = delete;

  // Runs `operation` on the worker thread with a progress callback and returns once it has
  // ended, the event loop turning meanwhile. An error of the operation is raised here again;
  // OperationStopped after a stop request becomes the silent abort.
  void Run(const Operation& operation);

  // Whether a Run is under way (from its start until it returns).
  bool Running() const { return running_; }

  // Asks the running operation to stop at its next safe point.
  void RequestStop() { stop_requested_ = true; }

  // For the operation: runs `call` on the user-interface thread and returns once it has run.
  void CallOnUiThread(const std::function<void()>& call);

  // For tests: called on the worker thread with every progress report before it is answered.
  static void SetProgressHook(ProgressHook hook);

 private:
  bool Report(uint64_t done, uint64_t total);
  void ShowProgress();
  void WaitForWorker(QEventLoop& loop);

  QWidget& form_;
  TStatusBar& status_bar_;
  bool running_ = false;
  bool finished_ = false;  // set on the user-interface thread when the worker has ended
  std::thread worker_;
  std::exception_ptr error_;
  std::atomic<bool> stop_requested_{false};
  std::atomic<int> permille_{0};
  QElapsedTimer clock_;
  QTimer progress_timer_;
};
