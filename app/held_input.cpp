#include "app/held_input.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <utility>

namespace {

constexpr int kModalRetryMs = 50;

// The events by which a person works the form: keys, the mouse, touch, drag and drop.
bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// Whether a held input event is handed on later. The others are only kept from the form: the
// pointer merely passing over it, shortcut events that Qt derives from keys, tablet and touch
// (Qt gives the form their mouse events too), and drag and drop, which ends with the drag.
bool IsHandedOn(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
      return true;
    case QEvent::MouseMove:
      return static_cast<const QMouseEvent&>(event).buttons() != Qt::NoButton;
    default:
      return false;
  }
}

bool IsTyping(QEvent::Type type) {
  return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::InputMethod;
}

// A press gives the focus to the control under the pointer that takes it by clicks, as Qt does
// for a press that comes from the window system.
void GiveClickFocus(QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (widget->isEnabled() && (widget->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
      widget->setFocus(Qt::MouseFocusReason);
      return;
    }
    if (widget->isWindow()) return;
  }
}

}  // namespace

THeldInput::THeldInput(QWidget& form) : form_(form) {
  retry_.setSingleShot(true);
  retry_.setInterval(kModalRetryMs);
  connect(&retry_, &QTimer::timeout, this, &THeldInput::HandOnNext);
  QApplication::instance()->installEventFilter(this);
}

THeldInput::~THeldInput() {
  if (QCoreApplication* application = QCoreApplication::instance())
    application->removeEventFilter(this);
}

void THeldInput::BeginCommand() { in_command_ = true; }

void THeldInput::EndCommand() {
  in_command_ = false;
  ScheduleNext();
}

void THeldInput::HoldCall(std::function<void()> call) {
  held_.push_back(Held{nullptr, nullptr, std::move(call)});
  ScheduleNext();
}

void THeldInput::Discard() { held_.clear(); }

bool THeldInput::eventFilter(QObject* watched, QEvent* event) {
  if (!in_command_ && held_.empty()) return false;
  if (!IsInput(event->type()) || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != &form_) return false;
  if (handing_on_ && !in_command_) return false;
  if (IsHandedOn(*event))
    held_.push_back(Held{widget, std::unique_ptr<QEvent>(event->clone()), {}});
  return true;
}

void THeldInput::ScheduleNext() {
  if (scheduled_ || in_command_ || held_.empty()) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(this, &THeldInput::HandOnNext, Qt::QueuedConnection);
}

void THeldInput::HandOnNext() {
  scheduled_ = false;
  if (in_command_ || handing_on_ || held_.empty()) return;
  if (!form_.isVisible()) {
    Discard();
    return;
  }
  if (QApplication::activeModalWidget() != nullptr) {
    retry_.start();
    return;
  }
  Held next = std::move(held_.front());
  held_.pop_front();
  handing_on_ = true;
  Deliver(next);
  handing_on_ = false;
  ScheduleNext();
}

void THeldInput::Deliver(Held& held) {
  if (held.call) {
    held.call();
    return;
  }
  QWidget* target = held.target;
  if (IsTyping(held.event->type())) {
    QWidget* focus = form_.focusWidget();
    if (focus != nullptr && focus->window() == &form_) target = focus;
  }
  if (target == nullptr || !target->isVisible()) return;
  if (held.event->type() == QEvent::MouseButtonPress ||
      held.event->type() == QEvent::MouseButtonDblClick) {
    GiveClickFocus(target);
  }
  QCoreApplication::sendEvent(target, held.event.get());
}
