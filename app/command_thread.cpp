/*
 * Runs one operation at a time on a std::thread while the calling handler turns a local event
 * loop. The worker posts its outcome back with a queued call that sets finished_ and quits that
 * loop. Progress goes from the worker through Report into an atomic permille, which a 100 ms timer
 * copies to the status bar once 500 ms have passed. A stop request is an atomic flag that Report
 * hands back to the operation as its answer to go on.
 */
#include "app/command_thread.h"

#include <QApplication>
#include <QEventLoop>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "app/error_report.h"
#include "app/status_bar.h"

namespace {

constexpr int kProgressDelayMs = 500;
constexpr int kProgressIntervalMs = 100;

TCommandThread::ProgressHook& Hook() {
  static TCommandThread::ProgressHook hook;
  return hook;
}

}  // namespace

TCommandThread::TCommandThread(QWidget& form, TStatusBar& status_bar)
    : form_(form), status_bar_(status_bar) {
  progress_timer_.setInterval(kProgressIntervalMs);
  connect(&progress_timer_, &QTimer::timeout, this, &TCommandThread::ShowProgress);
}

TCommandThread::~TCommandThread() {
  if (!worker_.joinable()) return;
  RequestStop();
  // The worker may be waiting for the user-interface thread (CallOnUiThread): serve it until
  // the worker has ended.
  while (!finished_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  worker_.join();
}

void TCommandThread::SetProgressHook(ProgressHook hook) { Hook() = std::move(hook); }

void TCommandThread::Run(const Operation& operation) {
  // A second Run while one is under way ends silently as EAbort rather than starting another
  // worker.
  if (running_) throw EAbort();  // one command at a time
  running_ = true;
  finished_ = false;
  error_ = nullptr;
  stop_requested_ = false;
  permille_ = 0;
  clock_.start();
  progress_timer_.start();

  QEventLoop loop;
  const auto end = [this] {
    progress_timer_.stop();
    // The final value is drawn only if the bar was ever shown, and the bar is then hidden.
    if (status_bar_.ProgressBar()->isVisible()) {
      status_bar_.ShowProgress(permille_);
      status_bar_.HideProgress();
    }
    running_ = false;
  };
  try {
    // The worker holds operation and loop by reference; WaitForWorker and the join keep both alive
    // until it has ended.
    worker_ = std::thread([this, &operation, &loop] {
      std::exception_ptr error;
      try {
        operation([this](uint64_t done, uint64_t total) { return Report(done, total); });
      } catch (...) {
        error = std::current_exception();
      }
      // The exception pointer is copied into the queued call, so it outlives the worker's frame.
      QMetaObject::invokeMethod(
          this,
          [this, &loop, error] {
            error_ = error;
            finished_ = true;
            loop.quit();
          },
          Qt::QueuedConnection);
    });
  } catch (...) {
    // If the thread cannot be started, the timer and running flag are reset before the error goes
    // on.
    end();
    throw;
  }
  WaitForWorker(loop);
  worker_.join();
  end();

  if (!error_) return;
  // An OperationStopped with no stop request is an ordinary error and is reported.
  const bool stop_requested = stop_requested_;
  try {
    std::rethrow_exception(std::exchange(error_, nullptr));
  } catch (const tovrin::OperationStopped&) {
    if (stop_requested) throw EAbort();
    throw;
  }
}

void TCommandThread::WaitForWorker(QEventLoop& loop) {
  while (!finished_) {
    loop.exec();
    if (!finished_) {
      // The application is quitting and lets no event loop start: stop the operation and handle
      // events by hand until it has ended.
      RequestStop();
      while (!finished_) loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
  }
}

void TCommandThread::CallOnUiThread(const std::function<void()>& call) {
  QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

bool TCommandThread::Report(uint64_t done, uint64_t total) {
  if (const ProgressHook& hook = Hook()) hook(done, total);
  // Example: done 250 of total 1000 gives 250; done above total is clamped to 1000; total 0 counts
  // as complete.
  permille_ = total == 0 ? 1000
                         : static_cast<int>(static_cast<double>(std::min(done, total)) /
                                            static_cast<double>(total) * 1000.0);
  return !stop_requested_;
}

void TCommandThread::ShowProgress() {
  // Before 500 ms the bar stays hidden, so short commands never flash it.
  if (clock_.elapsed() >= kProgressDelayMs) status_bar_.ShowProgress(permille_);
}
