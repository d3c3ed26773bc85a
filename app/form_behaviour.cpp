/*
 * Turns dynamic properties left by the stored design on a form's children into Qt behaviour, and
 * computes the first window placement. AnchorRightEdges groups the right-anchored controls by
 * parent and gives each parent one RightAnchors filter, which resizes its controls on every resize
 * of that parent. The radio and colour helpers act once per call on the controls present at that
 * time. FirstClientPosition builds on DesktopCenterPosition by adding the frame's top-left widths.
 */
#include "app/form_behaviour.h"

#include <QEvent>
#include <QHash>
#include <QList>
#include <QPalette>
#include <QRadioButton>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace {

// Watches one parent and re-fits its right-anchored children whenever it is resized.
class RightAnchors : public QObject {
 public:
  explicit RightAnchors(QWidget* parent) : QObject(parent) {}

  void Add(QWidget* control, int right_margin) { controls_.append({control, right_margin}); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      const int parent_width = static_cast<QWidget*>(watched)->width();
      for (const auto& [control, margin] : std::as_const(controls_)) {
        const QRect r = control->geometry();
        // The width is the parent's width minus the margin and the left edge. For example, a
        // parent 500 wide, margin 20 and x 100 give 380. It drops to 0 when the parent gets too
        // narrow.
        control->setGeometry(r.x(), r.y(), std::max(0, parent_width - margin - r.x()), r.height());
      }
    }
    // Returning false lets the parent handle its own resize as well; the filter only adjusts the
    // children.
    return false;
  }

 private:
  QList<std::pair<QWidget*, int>> controls_;
};

}  // namespace

void AnchorRightEdges(QWidget* form) {
  const int design_width = form->width();
  QHash<QWidget*, RightAnchors*> watchers;
  for (QWidget* control : form->findChildren<QWidget*>()) {
    if (!control->property("Anchors").toString().contains(QStringLiteral("akRight"))) continue;
    QWidget* parent = control->parentWidget();
    // The reference writes the new watcher straight into the hash, so each parent gets exactly one
    // filter.
    RightAnchors*& anchors = watchers[parent];
    if (anchors == nullptr) {
      anchors = new RightAnchors(parent);
      parent->installEventFilter(anchors);
    }
    // geometry().right() is x + width - 1. With a design width of 400 and a right edge at 379, the
    // margin is 400 - 379 - 1 = 20.
    anchors->Add(control, design_width - control->geometry().right() - 1);
  }
}

void MakeSelectedRadioTabStops(QWidget* form) {
  for (QRadioButton* radio : form->findChildren<QRadioButton*>()) {
    const auto update = [radio](bool checked) {
      radio->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
    };
    update(radio->isChecked());
    QObject::connect(radio, &QRadioButton::toggled, radio, update);
  }
}

void ApplyStoredColours(QWidget* form) {
  for (QWidget* control : form->findChildren<QWidget*>()) {
    if (control->property("Color").toString() != QStringLiteral("clBtnFace")) continue;
    QPalette palette = control->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      // The edit background (Base) takes the button face colour in each of the three colour
      // groups.
      palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Button));
    }
    control->setPalette(palette);
  }
}

QPoint DesktopCenterPosition(QSize outer, QRect virtual_desktop) {
  return {std::max(0, (virtual_desktop.width() - outer.width()) / 2),
          std::max(0, (virtual_desktop.height() - outer.height()) / 2)};
}

QPoint FirstClientPosition(QSize client, QMargins frame, QRect virtual_desktop) {
  // For example, a client of 800x600 with a frame of 4,24,4,4 gives an outer size of 808x628. On a
  // 1920x1080 desktop that is centred at (556,226), and adding (4,24) gives (560,250).
  return DesktopCenterPosition(client.grownBy(frame), virtual_desktop) +
         QPoint(frame.left(), frame.top());
}
