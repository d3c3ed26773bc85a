// Answers the modal windows that the code under test opens, one step per window, in order. A
// timer polls QApplication::activeModalWidget(); each step checks that the window is of the kind
// it expects and answers it. A window nobody expects, or a step that meets the wrong kind, is
// recorded and rejected, and after the deadline every modal window is rejected, so no test hangs.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

struct ModalStep {
  QString expected;                       // for the log: "file dialog", "message box"
  std::function<bool(QWidget*)> matches;  // is the window of the expected kind?
  std::function<void(QWidget*)> answer;
};

// What a message box showed.
struct BoxSeen {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QString default_button;
  QString escape_button;
  int count = 0;
};

class ModalScript : public QObject {
 public:
  explicit ModalScript(QList<ModalStep> steps, int deadline_ms = 20000);
  ~ModalScript() override;

  // Every step ran, and nothing unexpected appeared.
  bool Clean() const { return next_ == steps_.size() && problems_.isEmpty() && !timed_out_; }
  QString Report() const;

 private:
  void Poll();

  QList<ModalStep> steps_;
  qsizetype next_ = 0;
  QStringList problems_;
  bool timed_out_ = false;
  bool answering_ = false;
  int deadline_ms_;
  QElapsedTimer clock_;
  QTimer timer_;
  QPointer<QWidget> settling_;
};

// Types `name` into the file dialog's name field and presses Return.
ModalStep ChooseFile(const QString& name);
// Types several names, each in quotes, as the dialog takes a multiple selection.
ModalStep ChooseFiles(const QStringList& names);
// Runs `look` on the file dialog and leaves it open for the next step.
ModalStep LookAtFileDialog(std::function<void(class QFileDialog*)> look);
// Cancels the file dialog.
ModalStep CancelFileDialog();
// Records the message box in `seen` (optional), runs `meanwhile` (optional) while it is up, then
// presses the button whose text begins with `button` (empty: the default button).
ModalStep AnswerBox(BoxSeen* seen = nullptr, const QString& button = QString(),
                    std::function<void()> meanwhile = {});
// Records the message box and dismisses it with the key `key` (Return, Escape).
ModalStep DismissBoxWithKey(int key, BoxSeen* seen = nullptr);
