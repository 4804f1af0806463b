#include "settings/EventHook.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QListWidget>
#include <QPointer>
#include <QTabBar>
#include <QWidget>

void OnExit(QWidget* control, std::function<void()> fn) {
  if (!control) return;
  QObject::connect(qApp, &QApplication::focusChanged, control,
                   [control, fn = std::move(fn)](QWidget* old, QWidget* now) {
                     if (old == control && now && now != now->window() && now->window() == control->window())
                       fn();
                   });
}

namespace {

// The box, list or tab row the widget is, or is a part of (an editable box's
// text field, a list's items or arrows), within its own window; nullptr when
// it is none.
QWidget* ChooserOf(QObject* o) {
  for (auto* w = qobject_cast<QWidget*>(o); w; w = w->parentWidget()) {
    if (qobject_cast<QComboBox*>(w) || qobject_cast<QListWidget*>(w) || qobject_cast<QTabBar*>(w)) return w;
    if (w->isWindow()) break;  // an open list is a window of its own: its wheel scrolls it
  }
  return nullptr;
}

// A box that takes the focus by the wheel would take it from where the user's
// keys are going.
void NoFocusByWheel(QWidget* w) {
  if (w && (qobject_cast<QComboBox*>(w) || qobject_cast<QListWidget*>(w)) && w->focusPolicy() == Qt::WheelFocus)
    w->setFocusPolicy(Qt::StrongFocus);
}

// Leaves a wheel notch untaken by a chooser: the parents of the box get it in
// turn, up to the page.
class WheelPassesOn : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Polish) {
      // The focus is given before any filter sees the notch: the box is told
      // when it is first made ready.
      NoFocusByWheel(qobject_cast<QWidget*>(o));
      return false;
    }
    if (e->type() != QEvent::Wheel || !ChooserOf(o)) return false;
    e->ignore();
    return true;
  }
};

}  // namespace

void KeepTheWheelOffChoices() {
  static QPointer<WheelPassesOn> passOn;
  if (passOn || !qApp) return;
  passOn = new WheelPassesOn(qApp);
  qApp->installEventFilter(passOn);
  // Boxes made ready before now.
  for (QWidget* w : QApplication::allWidgets()) NoFocusByWheel(w);
}
