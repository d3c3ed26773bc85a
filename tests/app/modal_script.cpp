/*
 * Answers the modal windows that the code under test opens, in order, one step per window. A 10 ms
 * timer polls QApplication::activeModalWidget() and gives each new window one poll to settle. It
 * then takes the next ModalStep, checks the window with its matches predicate and runs its answer
 * from a zero-delay single shot. A window arriving after all steps, or one that fails its step's
 * check, is logged in problems_ and rejected. Past deadline_ms_, each open modal window is
 * rejected or closed and timed_out_ is set; Report and Clean then read the state Poll leaves.
 */
#include "modal_script.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// qobject_cast yields null for a widget of any other class, so these serve as the matches
// predicates of the steps below.
bool IsFileDialog(QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; }
bool IsMessageBox(QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; }

// Precondition: w is a QFileDialog, because the step's matches check has passed. If the dialog has
// no child named fileNameEdit, it is rejected so the script does not wait on it.
void TypeIntoFileDialog(QWidget* w, const QString& text) {
  auto* dialog = qobject_cast<QFileDialog*>(w);
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (edit == nullptr) {
    dialog->reject();
    return;
  }
  // The name field must hold the focus, as when the user types: only then does the dialog drop
  // a selection left from an earlier attempt.
  dialog->activateWindow();
  QApplication::setActiveWindow(dialog);
  edit->setFocus();
  edit->setText(text);
  // Return confirms the dialog as a user's key would, so the dialog's own checks still run, such
  // as the question before replacing a file.
  QTest::keyClick(edit, Qt::Key_Return);
}

// A null seen records nothing. Otherwise every field is overwritten and count is incremented, so
// after several boxes seen holds the last one and count says how many there were.
void Record(QMessageBox* box, BoxSeen* seen) {
  if (seen == nullptr) return;
  seen->caption = box->windowTitle();
  seen->text = box->text();
  seen->icon = box->icon();
  seen->buttons.clear();
  for (QAbstractButton* button : box->buttons()) seen->buttons << button->text();
  // An empty string stands for a box with no default or escape button, so tests can compare
  // against QString().
  seen->default_button = box->defaultButton() ? box->defaultButton()->text() : QString();
  seen->escape_button = box->escapeButton() ? box->escapeButton()->text() : QString();
  ++seen->count;
}

}  // namespace

// The clock starts here, so the deadline covers everything from construction on. Poll fires only
// while an event loop runs, such as the loop of the modal dialog that the tested call opens.
ModalScript::ModalScript(QList<ModalStep> steps, int deadline_ms)
    : steps_(std::move(steps)), deadline_ms_(deadline_ms) {
  clock_.start();
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, &ModalScript::Poll);
  timer_.start();
}

ModalScript::~ModalScript() { timer_.stop(); }

// Returns an empty string exactly when Clean() holds. Otherwise it joins the logged problems, then
// the first step that never ran, numbered from 1, then the timeout note. Example: with 3 steps and
// next_ at 1 it adds "step 2 of 3 (message box) never ran".
QString ModalScript::Report() const {
  QStringList lines = problems_;
  if (next_ < steps_.size()) {
    lines << QStringLiteral("step %1 of %2 (%3) never ran")
                 .arg(next_ + 1)
                 .arg(steps_.size())
                 .arg(steps_[next_].expected);
  }
  if (timed_out_) lines << QStringLiteral("deadline passed; open windows were rejected");
  return lines.join(QStringLiteral("; "));
}

void ModalScript::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  // Once past the deadline, no step is taken any more; rejecting or closing the window ends its
  // exec loop so the test fails instead of hanging. timed_out_ is set only when a window was still
  // open.
  if (clock_.elapsed() > deadline_ms_) {
    if (modal != nullptr) {
      timed_out_ = true;
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
      } else {
        modal->close();
      }
    }
    return;
  }
  // answering_ covers only the gap before the single shot runs, so one window is not answered
  // twice. During the answer itself it is false again, so windows opened by the answer can be
  // answered.
  if (modal == nullptr || !modal->isVisible() || answering_) return;
  // Give a window one poll to finish showing before it is answered.
  if (settling_ != modal) {
    settling_ = modal;
    return;
  }
  settling_ = nullptr;
  // An extra window is logged with its class and title. Only a QDialog is rejected here; any other
  // modal widget stays until the deadline.
  if (next_ >= steps_.size()) {
    problems_ << QStringLiteral("unexpected %1 \"%2\"")
                     .arg(QString::fromLatin1(modal->metaObject()->className()),
                          modal->windowTitle());
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    return;
  }
  // The step is consumed even when it does not match, so a wrong window shifts the later steps
  // instead of being retried. The copy keeps the step's functions alive for the deferred answer.
  const ModalStep step = steps_[next_++];
  if (!step.matches(modal)) {
    problems_
        << QStringLiteral("expected a %1, found \"%2\"").arg(step.expected, modal->windowTitle());
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    return;
  }
  // An answer may open a window of its own and wait in its loop; Qt does not fire a timer again
  // while its previous timeout is still running, so the answer runs from a timer of its own.
  answering_ = true;
  // The QPointer turns null if the window is destroyed before the shot runs, and the answer is
  // then skipped.
  QTimer::singleShot(0, this, [this, step, window = QPointer<QWidget>(modal)] {
    answering_ = false;
    if (window) step.answer(window);
  });
}

ModalStep ChooseFile(const QString& name) {
  return {QStringLiteral("file dialog"), IsFileDialog,
          [name](QWidget* w) { TypeIntoFileDialog(w, name); }};
}

// Example: {"c.txt", "a.txt"} becomes "c.txt" "a.txt", the quoted names joined by one space.
ModalStep ChooseFiles(const QStringList& names) {
  QStringList quoted;
  for (const QString& name : names) quoted << u'"' + name + u'"';
  return ChooseFile(quoted.join(u' '));
}

// A failing QVERIFY or QCOMPARE inside look returns only from the lambda. The dialog stays open,
// so a later step or the deadline must close it.
ModalStep LookAtFileDialog(std::function<void(QFileDialog*)> look) {
  return {QStringLiteral("file dialog"), IsFileDialog, [look](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            look(dialog);
          }};
}

ModalStep CancelFileDialog() {
  return {QStringLiteral("file dialog"), IsFileDialog,
          [](QWidget* w) { qobject_cast<QFileDialog*>(w)->reject(); }};
}

ModalStep AnswerBox(BoxSeen* seen, const QString& button, std::function<void()> meanwhile) {
  return {QStringLiteral("message box"), IsMessageBox, [seen, button, meanwhile](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            Record(box, seen);
            // meanwhile runs while the box is still open and modal, so it can read state such as
            // the active modal widget or the mouse grabber.
            if (meanwhile) meanwhile();
            // The default button is the fallback. The loop lets the last button whose text starts
            // with button win; an empty button never matches. With no default and no match, the
            // first button is used. Example: button "Ye" among "Yes" and "No" clicks "Yes".
            QAbstractButton* target = box->defaultButton();
            for (QAbstractButton* candidate : box->buttons()) {
              if (!button.isEmpty() && candidate->text().startsWith(button)) target = candidate;
            }
            if (target == nullptr && !box->buttons().isEmpty()) target = box->buttons().first();
            if (target != nullptr) {
              target->click();
            } else {
              box->reject();
            }
          }};
}

ModalStep DismissBoxWithKey(int key, BoxSeen* seen) {
  return {QStringLiteral("message box"), IsMessageBox, [seen, key](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            Record(box, seen);
            // The key goes to the box itself, so the box's own Return or Escape handling picks the
            // button.
            QTest::keyClick(box, static_cast<Qt::Key>(key));
          }};
}
