#include "app/LongAction.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/main.h"
#include "link/EnergyHistory.h"
#include "link/Executor.h"
#include "logs/DataLogActive.h"
#include "upgrade/FirmwarePage.h"

namespace {

// What of a guarded control the refusal covers: the whole control, or, for
// the page control, its tab row and the keys that reach the control itself
// (Ctrl+Tab, Ctrl+PgDown from a page), not its pages.
enum class Reach { Whole, TabRow };

void SayUpgradeMustFinish(TForm_Main& window) {
  if (FirmwarePage* page = window.Firmware())
    page->AppendUpgradeRed(QStringLiteral("Upgrade running: it must finish first (stopped now, it could leave an "
                                          "inverter without firmware)"));
}

// The actions that run to their end whatever is asked, because stopped
// midway they would harm the inverter, and how each says so: a firmware
// upgrade (upgrade/FirmwarePage.cpp) and an energy-history write
// (link/EnergyHistory.cpp). They take minutes: the window's close is refused,
// and may be asked again once they have ended.
struct RunsOn {
  const char* action;
  void (*say)(TForm_Main&);
};
constexpr RunsOn kRunToTheirEnd[] = {
    {"firmware upgrade", SayUpgradeMustFinish},
    {kHistoryWriteAction, SayHistoryWriteMustFinish},
};

// The commands that run whole (link/Executor.h) take a few exchanges: the
// window's close waits for their end. A stop is said in the widest status
// panel, which no pass fills again once polling has stopped.
constexpr int kMustFinishPanel = 6;

const char* WholeCommandRunning(const TForm_Main& window) {
  for (const char* name : kWholeCommands)
    if (window.RunningAction() == QLatin1String(name)) return name;
  return nullptr;
}

// What the panel showed before a window's running command said it must
// finish first, and what it said: the panel shows it again when the command
// has ended, unless something else has been shown there meanwhile.
struct MustFinishSaid {
  const TForm_Main* window;
  QString said;
  QString before;
};
std::vector<MustFinishSaid> g_mustFinishSaid;

void SayCommandMustFinish(TForm_Main& window, const char* name) {
  QString text = QString::fromLatin1(name);
  text[0] = text[0].toUpper();
  text += QStringLiteral(": must finish first");
  const auto said = std::find_if(g_mustFinishSaid.begin(), g_mustFinishSaid.end(),
                                 [&window](const MustFinishSaid& s) { return s.window == &window; });
  if (said == g_mustFinishSaid.end()) g_mustFinishSaid.push_back({&window, text, window.StatusText(kMustFinishPanel)});
  window.SetStatus(kMustFinishPanel, text);
}

// The command that said it must finish first has ended: the text goes.
void ClearMustFinish(TForm_Main& window) {
  const auto said = std::find_if(g_mustFinishSaid.begin(), g_mustFinishSaid.end(),
                                 [&window](const MustFinishSaid& s) { return s.window == &window; });
  if (said == g_mustFinishSaid.end()) return;
  if (window.StatusText(kMustFinishPanel) == said->said) window.SetStatus(kMustFinishPanel, said->before);
  g_mustFinishSaid.erase(said);
}

// A control whose input a running long action turns away; `passes`, when
// set, says when its click is something else (a stop) and goes through.
struct GuardedControl {
  const char* name;
  bool (*passes)() = nullptr;
  Reach reach = Reach::Whole;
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
    {"Btn_ClearCloudRegister"},
    {"Image_SyncClock"},
    {"Image_TarvoSun"},
    {"Image_SunTarvo"},
    {"Btn_ReadEnergy"},
    {"Btn_WriteEnergy"},
    {"Image_DataLog", StopsARecording},
    // The pages: a page change may ask for an access code.
    {"PageControl", nullptr, Reach::TabRow},
};

// The long actions whose own work makes the first listed inverter current.
constexpr const char* kPicksInverter[] = {"ID scan", "link opening"};

// The scopes open now, outermost first.
struct Scope {
  const TForm_Main* window;
  const char* what;
};
std::vector<Scope> g_scopes;

// A key is offered first as a shortcut: an open list takes Return there and
// picks its item, before any key press is sent. An input method's text comes
// without a key press.
bool IsKey(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
      return true;
    default:
      return false;
  }
}

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
      return true;
    default:
      return IsKey(type);
  }
}

bool IsDrop(QEvent::Type type) {
  return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

bool IsPress(QEvent::Type type) { return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick; }

// Turns away, for one window, the input that would change what the running
// action works on. Installed on the application for the outermost action's
// time, so it sees every event before the control it is meant for.
class InputGate : public QObject {
 public:
  explicit InputGate(TForm_Main& window) : window_(window) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    const QEvent::Type type = e->type();
    if (watched->isWindowType()) return WindowClick(watched, e);
    if (!IsUserInput(type) && !IsDrop(type)) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!OfWindow(widget)) return false;  // another window's
    // The window takes an image only between actions.
    if (!IsDrop(type) && !InGuardedControl(widget)) return false;
    if (InTree(widget)) {
      // A double click on its items is the tree's own to judge: a pick
      // waits for the action's end (TForm_Main::TreeViewDblClick).
      if (type == QEvent::MouseButtonDblClick && IsTreeViewport(widget)) return false;
      e->accept();  // taken here: not handed on to the tree's parents
      return true;
    }
    e->ignore();
    // A guarded box's list open now (opened on another road than a click)
    // would hold every key and click: the user's input closes it, unpicked.
    if (auto* box = qobject_cast<QComboBox*>(widget->window()->parentWidget())) box->hidePopup();
    // A click turned away leaves no control the keys (WindowClick).
    if (IsPress(type)) window_.ParkFocus();
    // A key goes on to the parents of a control that ignores it (Return
    // from a setting's edit reaches the page control): only one the user
    // typed in a guarded control is said.
    if (!IsKey(type) || widget == QApplication::focusWidget()) SayBusy();
    return true;
  }

 private:
  // The tree takes its double click during an action: the pick waits for
  // the action's end (TForm_Main::TreeViewDblClick). Its other input changes
  // nothing and is turned away without a word.
  bool InTree(const QWidget* widget) const {
    const QWidget* tree = window_.Control(QStringLiteral("TreeView"));
    return tree && (widget == tree || tree->isAncestorOf(widget));
  }
  bool IsTreeViewport(const QWidget* widget) const {
    const auto* tree = window_.Ctl<QTreeWidget>(QStringLiteral("TreeView"));
    return tree && widget == tree->viewport();
  }

  // What runs is said: the command, as it was posted, or the action.
  void SayBusy() const {
    const QString& running = window_.RunningPost.text.isEmpty() ? window_.RunningAction() : window_.RunningPost.text;
    window_.SayInStatus(QStringLiteral("Busy: ") + running);
  }

  // A click as the window system hands it to the window, before Qt gives the
  // keyboard focus to what lies under the pointer: one on a guarded control
  // goes no further, and the keys go to the window itself, which takes none
  // (TForm_Main::ParkFocus). Those that come until the user clicks a control
  // were meant for the control clicked: they reach no control, not the one
  // that had the focus (the Single button's arrow keys would choose
  // Broadcast), and no control shows the focus meanwhile. The field left
  // runs no exit check (it would show its message inside the action). With a
  // list or menu open, the click closes it and comes again, to be judged
  // here then. The tree is the exception: a click there gives it the focus,
  // so that the keys meant for it reach it; its input is then judged where
  // it arrives, as above.
  bool WindowClick(QObject* watched, QEvent* e) {
    const QEvent::Type type = e->type();
    if (!IsPress(type)) return false;
    if (watched != window_.windowHandle() || QApplication::activePopupWidget()) return false;
    auto* click = static_cast<QMouseEvent*>(e);
    QWidget* under = window_.childAt(click->position().toPoint());
    if (!under || InTree(under) || !InGuardedControl(under)) return false;
    window_.ParkFocus();
    e->ignore();
    SayBusy();
    return true;
  }

  // The widget belongs to the window: a part of it, or of a box's open list
  // (a window of its own whose parent is the box).
  bool OfWindow(const QWidget* w) const {
    for (; w; w = w->parentWidget())
      if (w == &window_) return true;
    return false;
  }

  // The widget is a guarded control or a part of one (a list's viewport, a
  // box's open list, the tab row) whose input is turned away now.
  bool InGuardedControl(const QWidget* widget) const {
    const QWidget* from = nullptr;
    for (const QWidget* w = widget; w && w != &window_; from = w, w = w->parentWidget())
      if (Guarded(w, from)) return true;
    return false;
  }

  // `from` is the child the walk came up from (nullptr: the input is aimed at
  // w itself).
  static bool Guarded(const QWidget* w, const QWidget* from) {
    const QString name = w->objectName();
    if (name.isEmpty()) return false;
    for (const GuardedControl& c : kGuarded) {
      if (name != QLatin1String(c.name)) continue;
      if (c.reach == Reach::TabRow) {
        const auto* tabs = qobject_cast<const QTabWidget*>(w);
        return tabs && (!from || from == tabs->tabBar());
      }
      return !c.passes || !c.passes();
    }
    return false;
  }

  TForm_Main& window_;
};

}  // namespace

LongAction::LongAction(TForm_Main& window, const char* what) : window_(window) {
  g_scopes.push_back({&window_, what});
  if (!window_.runningAction_.isEmpty()) return;  // inside another: it keeps its name
  window_.runningAction_ = QString::fromLatin1(what);
  // The action may address other inverters; the window's current one stays.
  window_.actionInverter_ = window_.Link.SlaveId;
  gate_ = std::make_unique<InputGate>(window_);
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(gate_.get());
  // A guarded box's list opened just before would still take a pick: it
  // closes, and the box keeps its item.
  for (const GuardedControl& c : kGuarded)
    if (auto* box = window_.Ctl<QComboBox>(QLatin1String(c.name))) box->hidePopup();
}

LongAction::~LongAction() {
  // Scopes end in the reverse order of their start.
  if (!g_scopes.empty()) g_scopes.pop_back();
  if (!gate_) return;
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(gate_.get());
  window_.runningAction_.clear();
  window_.actionStopped_ = false;  // a stop is asked of the action that runs
  ClearMustFinish(window_);
  // What was said of the input turned away goes with the action.
  window_.UnsayBusy();
  // A tree pick made meanwhile is carried out now; a polling loop carries
  // it out at its boundary, where it knows whether the link goes on.
  if (window_.pollDepth_ == 0) window_.CarryOutWaitingPick();
  // The window was closed while this ran: the close goes on from here, or
  // from the end of the polling loop this ran in.
  window_.EndRunIfCloseWaits();
}

bool LongAction::RefusesClose(TForm_Main& window) {
  for (const RunsOn& r : kRunToTheirEnd) {
    if (window.runningAction_ != QLatin1String(r.action)) continue;
    r.say(window);
    return true;
  }
  return false;
}

bool LongAction::RunsToItsEnd(TForm_Main& window) {
  if (RefusesClose(window)) return true;
  const char* command = WholeCommandRunning(window);
  if (!command) return false;
  SayCommandMustFinish(window, command);
  return true;
}

void TForm_Main::RequestStop() {
  PollStop = 1;
  if (runningAction_.isEmpty() || LongAction::RunsToItsEnd(*this)) return;
  actionStopped_ = true;
}

bool CurrentInverterMayChange(const TForm_Main& window) {
  if (window.RunningAction().isEmpty()) return true;
  return std::any_of(g_scopes.begin(), g_scopes.end(), [&window](const Scope& s) {
    return s.window == &window && std::any_of(std::begin(kPicksInverter), std::end(kPicksInverter),
                                              [&s](const char* name) { return std::strcmp(s.what, name) == 0; });
  });
}
