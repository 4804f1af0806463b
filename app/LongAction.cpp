#include "app/LongAction.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <utility>

#include "app/main.h"
#include "logs/DataLogActive.h"
#include "upgrade/FirmwarePage.h"

namespace {

// The name of the one action that runs to its end (upgrade/FirmwarePage.cpp).
constexpr const char* kUpgradeRun = "firmware upgrade";

// A control whose input a running long action turns away; `passes`, when
// set, says when its click is something else (a stop) and goes through.
struct GuardedControl {
  const char* name;
  bool (*passes)() = nullptr;
};

// A click on the record icon while a recording is on stops it: the stop of a
// data-log start, and harmless to any other action. One that would start a
// recording is another long action.
bool StopsARecording() { return DataLogActive == 1; }

constexpr GuardedControl kGuarded[] = {
    // The inverter: the tree that picks it and the scan that rebuilds the list.
    {"TreeView"},
    {"Btn_ScanID"},
    // The link: opening it, its kind, its port and the radio's frequency.
    {"OpenPort"},
    {"Radio_ComRS485"},
    {"Radio_ComWifi"},
    {"Radio_ComSub1g"},
    {"Combo_COM"},
    {"Edit_RolaNextFreq"},
    // The profile, and the firmware picture that clears it and takes the port.
    {"Combo_SelectMode"},
    {"Image_Firmware"},
    // The image, its run, its delay and the devices it goes to.
    {"Btn_LoadHEX"},
    {"Btn_UpgradeStart"},
    {"Combo_Delay"},
    {"Grid_Dev"},
    // The flags close the window and start the program again.
    {"Image_Country_USA"},
    {"Image_Country_Genman"},
    {"Image_Country_French"},
    // What starts another long action.
    {"Image_SaveGridSet"},
    {"Image_OpenGridSet"},
    {"Btn_OnSiteRepair"},
    {"Image_SyncClock"},
    {"Image_TarvoSun"},
    {"Image_SunTarvo"},
    {"Btn_ReadEnergy"},
    {"Btn_WriteEnergy"},
    {"Image_DataLog", StopsARecording},
};

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

bool IsDrop(QEvent::Type type) {
  return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

// Turns away, for one window, the input that would change what the running
// action works on. Installed on the application for the outermost action's
// time, so it sees every event before the control it is meant for.
class InputGate : public QObject {
 public:
  explicit InputGate(TForm_Main& window) : window_(window) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    const QEvent::Type type = e->type();
    if (!IsUserInput(type) && !IsDrop(type)) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The control itself, or a part of it (a list's viewport, a box's open
    // list): the walk up to the window passes the control.
    bool guarded = false;
    for (QWidget* w = widget; w; w = w->parentWidget()) {
      if (w == &window_) {
        if (IsDrop(type)) guarded = true;  // the window takes an image only between actions
        if (guarded) e->ignore();
        return guarded;
      }
      guarded = guarded || Guarded(w->objectName());
    }
    return false;  // another window's
  }

 private:
  static bool Guarded(const QString& name) {
    if (name.isEmpty()) return false;
    for (const GuardedControl& c : kGuarded)
      if (name == QLatin1String(c.name)) return !c.passes || !c.passes();
    return false;
  }

  TForm_Main& window_;
};

}  // namespace

LongAction::LongAction(TForm_Main& window, const char* what) : window_(window) {
  if (!window_.runningAction_.isEmpty()) return;  // inside another: it keeps its name
  window_.runningAction_ = QString::fromLatin1(what);
  gate_ = std::make_unique<InputGate>(window_);
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(gate_.get());
}

LongAction::~LongAction() {
  if (!gate_) return;
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(gate_.get());
  window_.runningAction_.clear();
  window_.actionStopped_ = false;  // a stop is asked of the action that runs
  // The window was closed while this ran: the close goes on from here.
  if (std::exchange(window_.closeWaits_, false)) window_.EndRun();
}

bool LongAction::RunsToItsEnd(TForm_Main& window) {
  if (window.runningAction_ != QLatin1String(kUpgradeRun)) return false;
  if (FirmwarePage* page = window.Firmware())
    page->AppendUpgradeRed(QStringLiteral("Upgrade running: it must finish first (stopped now, it could leave an "
                                          "inverter without firmware)"));
  return true;
}

void TForm_Main::RequestStop() {
  PollStop = 1;
  if (runningAction_.isEmpty() || LongAction::RunsToItsEnd(*this)) return;
  actionStopped_ = true;
}
