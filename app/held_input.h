// THeldInput: what the user does to the form while one of its commands works. From the start of
// a command's handler to its end, keys, clicks and the wheel aimed at the form are held, in the
// order they came, instead of being handled; so commands never overlap, and the shared lists and
// writers serve one operation at a time. When the handler has ended they are handed on one by one,
// each from the event loop as if it had just come: a click on another command button starts that
// command then, and keys reach their control. Keys go to the control that has the focus when they
// are handed on, as typing ahead does: a Tab typed meanwhile moves the focus before the keys after
// it arrive. New input waits behind what is still held, and nothing is handed on while a modal
// window (a dialog, a message box) is up or another command works.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class QWidget;

class THeldInput : public QObject {
 public:
  // Watches the input of `form` and its controls.
  explicit THeldInput(QWidget& form);
  ~THeldInput() override;
  THeldInput(const THeldInput&) = delete;
  THeldInput& operator=(const THeldInput&) = delete;

  // A command's handler starts: the form's input is held from now on.
  void BeginCommand();
  // The handler has ended: what is held is handed on.
  void EndCommand();
  // Whether a command's handler is under way.
  bool InCommand() const { return in_command_; }

  // Holds `call`, which asks for a command by no input event while another one works; it runs
  // in its turn.
  void HoldCall(std::function<void()> call);
  // Drops everything held: the window closes.
  void Discard();

  // The number of held events and calls not handed on yet (for tests).
  size_t Pending() const { return held_.size(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Held {
    QPointer<QWidget> target;  // the control the event was aimed at
    std::unique_ptr<QEvent> event;
    std::function<void()> call;  // instead of an event
  };

  void ScheduleNext();
  void HandOnNext();
  void Deliver(Held& held);

  QWidget& form_;
  bool in_command_ = false;
  bool handing_on_ = false;  // an event is being handed on: it and what Qt makes of it pass
  bool scheduled_ = false;
  std::deque<Held> held_;
  QTimer retry_;  // waits for a modal window to go
};
