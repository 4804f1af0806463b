#pragma once
#include <QHash>
#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "link/Modbus.h"
#include "profiles/Objectevent.h"

class QLabel;
class QMenu;
class QScrollArea;
class QTimer;
class QTreeWidgetItem;
class FirmwarePage;
class GroupPanel;
class LogView;
namespace Ui {
class TForm_Main;
}

// The inverters found by the ID scan or remembered from the last run: Count
// IDs in ascending order, each with its speed index at the same position.
struct InverterListRec {
  int Count = 0;
  std::array<int, 256> Ids{};
  std::array<int, 256> BaudIndex{};
  int Tail = 0;
};

// The main window: the user interface, the user and polling state, and the
// one link object.
class TForm_Main : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm_Main(QWidget* parent = nullptr);
  ~TForm_Main() override;

  // Single-instance guard and title; true when another instance holds the
  // title, in which case this window must not be shown.
  bool FormCreate();
  bool Terminated() const { return terminated_; }

  // Show and close handlers (profiles/).
  void FormShow();
  void FormClose();

  // Entering the port list: refills Combo_COM with the serial ports, keeping
  // the chosen one while it is still there (link/).
  void Combo_COMEnter();

  // Link opening and the polling loop (link/PollingLoop.cpp).
  void OpenPortClick();
  void ClosePortClick();
  // The one stop request, of Close and of the window's close: the polling
  // loop ends, and so does the long action that runs (app/LongAction.h) at
  // its next exchange.
  void RequestStop();
  // The window's close was asked and waits, the window up, for the running
  // action or polling loop to end; `then` runs once the window has gone and
  // its files are saved (the language switch's restart).
  bool CloseWaits() const { return closeWaits_; }
  void WhenClosed(std::function<void()> then) { whenClosed_ = std::move(then); }
  // The long action that runs has been asked to stop, or the window was
  // closed.
  bool StopRequested() const { return WindowClosed || actionStopped_; }
  // Runs polling passes until a stop or a failed request; 1 when it closed
  // the link, 0 when it left it open for the firmware page (or, called while
  // a loop runs, when that loop is asked to restart instead).
  int RunPollingLoop();
  int CloseLink();
  // Before a poll item's requests (PollPrologue): the current inverter's
  // scale word, when its power factor has not been read since it became
  // current, whatever panels the page shows; tried once a polling pass for
  // each inverter. 1 when the link failed.
  int ReadScaleWordIfUnread();
  // True when a command posted now will be carried out: a loop runs and is
  // not ending. Otherwise says "Please Connect to Inverters first".
  bool LinkTakesCommands();
  void Radio_ComRS485Click();
  void Radio_ComWifiClick();
  void Radio_ComSub1gClick();
  // Whether the profile offers the Sub1G link (SuperUser does).
  void OfferSub1gLink(bool offered);
  // The inverters that commands for many inverters walk on the link: the
  // Wi-Fi module's one inverter (255), else the listed ones (link/IdScan.cpp).
  // Whether a command walking many inverters (the dump, the upload) is to
  // stop before its next request: StopRequested (link/Executor.cpp).
  std::function<bool()> CommandStopRequested();
  InverterListRec CommandTargets() const;
  // The window's current inverter, the one a command posted now is for: the
  // one the link addresses between two actions; while a long action walks
  // other inverters, the one current when it began (or the one its own work
  // made current, link/IdScan.cpp).
  // A tree pick waiting for the action's end: the inverter picked, to which
  // a command posted after the pick goes.
  uint8_t CurrentInverter() const {
    if (waitingPick_) return static_cast<uint8_t>(waitingPick_->id);
    return runningAction_.isEmpty() ? Link.SlaveId : actionInverter_;
  }
  // A tree pick waits: the views still show the inverter current before it.
  bool PickWaits() const { return waitingPick_.has_value(); }
  // Status panel 0: the inverter that is polled (nothing for address 0).
  void ShowPolledId();
  // Carries out the command waiting in the mailbox (link/Executor.cpp); 1
  // when a failed request ends polling.
  int ExecutePendingCommand();
  // The long action that runs now ("ID scan", "configuration dump", "firmware
  // load", ...), empty when none does. While one runs, the user's input that
  // would change what it works on is turned away (app/LongAction.h).
  const QString& RunningAction() const { return runningAction_; }

  // Profiles, pages and layouts (profiles/).
  void Combo_SelectModeChange();  // the user picked a profile
  void PageControlChange();       // the user picked a tab
  bool CheckAccessCode();         // may the user go on with a guarded operation?

  // View variants chosen by profile options (settings/); a variant a
  // routine does not know changes nothing.
  void SetFreqProtectLabels(int variant);
  void SetVoltProtectLabels(int variant);
  void SetAcGroupTitles(int variant);
  int SetJapanUserSettingMode(int mode);
  int ResetPageScroll();
  int SaveCurrentPageLayout();
  int ShowPageLayout();

  // Design mode (profiles/Objectevent.cpp): the title labels' and pages'
  // mouse handlers, the panel operations they share with the page popup
  // menu, and the menu's handlers. Coordinates are the sender's own.
  void Scroll_PageMouseMove(QWidget* sender, int x, int y);
  void Label_MouseDown(QWidget* sender, int x, int y);
  void Label_MouseMove(QWidget* sender, int x, int y);
  void Label_MouseUp(QWidget* sender, int x, int y);
  void Label_DblClick(QWidget* sender);
  int DragPanelMove(DragState& drag, GroupPanel* panel, int x, int y);
  int HidePanel(DragState& drag, GroupPanel* panel);
  int ShowPanelAtMouse(DragState& drag, GroupPanel* panel, int height);
  void Pop_Click(QObject* sender);  // sender: the menu item, by its Tag
  void Pop_Arrange();
  void EndDrag();
  QMenu* ScrollPopMenu() const { return scrollPopMenu_; }
  DragState Drag;

  // Firmware page (upgrade/FirmwarePage.cpp): firmware mode, the image
  // file, the device grid, the runs and their result window and log file.
  void Image_FirmwareClick();
  void Btn_LoadHEXClick();
  int LoadFirmwareFile();  // loads the image named in Edit_HEXPath; returns 0
  // A file dropped on the window: a name ending in "hex" loads on the
  // firmware page; anything else is ignored.
  void OnDropFiles(const QString& path);
  void Grid_DevDblClick();
  void Btn_UpgradeStartClick();
  int UpgradeOverSerial();
  int UpgradeOverTcp();
  FirmwarePage* Firmware() const { return firmwarePage_; }

  // Header, left panel, toolbar hover looks and help (app/Header.cpp).
  void FormResize();
  void FormShortCut(int key);  // Qt::Key_F11 collapses or restores the header
  void Label_TopRetractClick();
  void Label_LeftDownRetractClick();
  void Image_SyncClockMouseEnter();
  void Image_SyncClockMouseLeave();
  void Image_DataLogMouseEnter();
  void Image_DataLogMouseLeave();
  void Image_FirmwareMouseEnter();
  void Image_FirmwareMouseLeave();
  void Image_OpenGridSetMouseEnter();
  void Image_OpenGridSetMouseLeave();
  void Image_SaveGridSetMouseEnter();
  void Image_SaveGridSetMouseLeave();
  void Image_SaveGridSetClick();
  void Image_OpenGridSetClick();
  void Btn_HelpClick();

  // Data-log recorder (logs/DataLogUi.cpp): the record icon starts and stops
  // a recording; Timer_Record writes a row per tick, Timer_Datalog animates
  // the icon.
  void Image_DataLogClick();
  void Timer_RecordTimer();
  void Timer_DatalogTimer();
  int DataLogRowCount = 0;
  QString DataLogFileName;

  // User-interface language (app/Language.cpp).
  void LanguageChange(int languageIndex);
  void Image_Country_USAClick();
  void Image_Country_GenmanClick();
  void Image_Country_FrenchClick();

  // Named controls, found by their objectName.
  QWidget* Control(const QString& name) const { return controls_.value(name); }
  template <class T>
  T* Ctl(const QString& name) const { return qobject_cast<T*>(Control(name)); }
  GroupPanel* Panel(const QString& name) const;
  QScrollArea* ScrollPage(int index) const;  // 0..6 = Scroll_Page1..7
  LogView* EventLog() const { return eventLog_; }

  // Status bar panels 0..10.
  void SetStatus(int panel, const QString& text);
  QString StatusText(int panel) const;
  // Says in the widest panel what was lost or turned away ("Not written: ",
  // "Busy: ", "not picked"): the text stays until another is shown there,
  // but for the factors of the same inverter read again and the value
  // labels' reset of a pick that makes it current (KeepsSaid). Texts said
  // at once are shown together.
  void SayInStatus(const QString& text);
  // Takes back what was said of input turned away ("Busy: "), the rest
  // said with it staying: the action it was said of has ended. It is read
  // first: it goes no sooner than kBusyShownMs after it was last said (a
  // click turned away by a short write). With nothing said left, the panel
  // shows again what it showed before.
  void UnsayBusy();
  static constexpr int kBusyShownMs = 3000;
  // A text said is still in the panel, and the current inverter is the one
  // it was said under (a pick that waited then counts as current).
  bool KeepsSaid() const;

  // The keys go to the window itself, which takes none: no control shows
  // the focus or gets a key until the user clicks one (or tabs to one). The
  // field left runs no exit check (settings/EventHook.h), and when the
  // window is active again after a message, Qt gives the focus back to the
  // window, not to the first control of the tab order.
  void ParkFocus();

  // What the command waiting in the mailbox is, and the one that runs
  // (link/Executor.cpp).
  PostedBy WaitingPost;
  PostedBy RunningPost;

  // Registers a control created after construction so Control() finds it.
  void RegisterControl(QWidget* w);

  // Inverter tree and ID scan (link/IdScan.cpp).
  QTreeWidgetItem* AddTreeRoot();  // the node "Inverters", kept in TreeRoot
  // Scans the range and lists what answered; false when the scan was cut
  // short and the list stayed as it was.
  bool RebuildTree();
  void BuildIdTree();
  void ExeSelectInv(int position);
  // A double click on a node. While a long action or a polling pass runs,
  // the pick waits for its end (the pass's: the boundary where a command
  // would run); the tree marks it as the next inverter, and status panel 0
  // names it after the current one.
  void TreeViewDblClick();
  // The pick that waited is carried out now, or, when the link has closed
  // or the list no longer names it, said and taken back.
  void CarryOutWaitingPick();
  void DropWaitingPick(const QString& why);
  // Combo_Country lists the countries of the inverter a choice goes to
  // (CurrentInverter: a pick that waits, or the current one), each item with
  // its code. Called whenever that inverter may have changed; a box that
  // lists them already is left as it is.
  void CountryListInit();
  void Edit_StartIDExit();
  void Edit_EndIDExit();
  // False when no scan went through at once (firmware mode) or was posted:
  // the range was refused, or the scan was cut short. The Wi-Fi link has
  // nothing to scan: true.
  bool Btn_ScanIDClick();
  QTreeWidgetItem* LastTreeNode = nullptr;

  // Clock, register map and energy clone (link/ClockSync.cpp, link/EnergyHistory.cpp).
  void Image_SyncClockClick();
  void Image_TarvoSunClick();
  void Image_SunTarvoClick();
  void Image_TarvoSunMouseEnter();
  void Image_TarvoSunMouseLeave();
  void Image_SunTarvoMouseEnter();
  void Image_SunTarvoMouseLeave();
  // The executor's work for the scan, clock, register-map and energy codes;
  // 1 when a failed request ends polling.
  int ExeScanIds();
  int ExeSyncClock();
  int ExeMapSwitch(int map, bool broadcast);
  int ExeReadEnergy();
  int ExeWriteEnergy();
  // A whole energy history has been read and may be written to an inverter.
  bool EnergyHistoryRead = false;

  // State members.
  QTreeWidgetItem* TreeRoot = nullptr;
  uint8_t PollStop = 0;
  int ReclosureRate = 0;
  int ReactiveSign = 0;
  int CosPhiSet = 0;
  int InverterState = 0;
  uint8_t ShowConstVolt = 0;
  int JapanUserSettingMode = 0;
  // The grid code the country view read in the polling pass in hand, and
  // the inverter that answered; none until it has read one in this pass.
  // The slow stage's defaults go by it (settings/ProtectionViews.cpp), never
  // by Label_Country, which also shows a country posted for a pick that
  // waits.
  struct GridCodeRead {
    int id;
    int code;
  };
  std::optional<GridCodeRead> GridCodeInPass;
  // The event-class word of each output relay as last read (or toggled),
  // and the inverter it is that of; none until a usable read of that relay.
  // `before`: the word the class clicks waiting in the mailbox were built
  // on, which the boxes show again when their post is not written.
  struct RelayWord {
    int id;
    uint16_t mask;
    uint16_t before;
  };
  std::array<std::optional<RelayWord>, 2> RelayEventMask{};
  int VacProtectSet = 0;
  uint8_t IsSuperUser = 0;
  int CurrentPage = 0;
  uint8_t ShowActiveSlope = 0;
  uint8_t ShowLanguageSelect = 0;
  int ShowAcMode = 0;
  int ShowAcTitle = 0;
  int ShowGsFacMode = 0;
  // What the tool knows of each inverter, by its address: its power factor
  // (raw power word x factor = watts), decoded from its scale word. It is
  // read when the inverter has become current, before the next poll item's
  // requests, whatever panels the page shows; the version view and the
  // maximum power's executor read it too. 0: not read since that inverter
  // last became current, and then no power is shown from its replies and no
  // maximum power is divided by it.
  std::array<int, Modbus::kIdCount> InverterPowerMul{};
  int PowerMulOf(int id) const { return id >= 0 && id < Modbus::kIdCount ? InverterPowerMul[id] : 0; }
  // Inverter `id` becomes current: its scale word is read again (before the
  // next poll item's requests).
  void ForgetScaleWord(int id) {
    if (id >= 0 && id < Modbus::kIdCount) InverterPowerMul[id] = 0;
  }
  // The window's other scale factors and phase count: those of the current
  // inverter, set with its power factor.
  int DcCurrentDiv = 0;
  int AcCurrentDiv = 0;
  int VoltageDiv = 0;
  int EnergyMul = 0;
  int PhaseCount = 0;
  uint8_t SignedValues = 0;
  uint8_t WriteLock = 0;
  int LanguageIndex = 0;
  QString AccessCode;
  // The settings or layout file that the next read or write uses.
  QString SettingFilePath;
  // The design-mode menu of the pages opens on a right-click only while set.
  bool ScrollPopMenuAuto = false;
  Modbus Link;
  InverterListRec InverterList;
  uint8_t KeepPortOpen = 0;
  // True from a successful opening of the link until it is closed; unlike
  // PollStop it is never left stale by a failed request.
  bool LinkOpen = false;
  // The window was closed: the program ends as soon as the work in hand
  // stops, and nothing more is shown.
  bool WindowClosed = false;
  // The profile's country list: entry i names grid code i (without its line
  // end); the codes on offer, in file order; how many of them the country
  // combo shows (its item k stands for code LoadedCountryCodes[k]).
  std::array<int, 300> LoadedCountryCodes{};
  std::array<QString, 300> LoadedCountryNames;
  int LoadedCountryCount = 0;

 signals:
  void FileDropped(const QString& path);

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void FitDesignSizeToScreen();
  void BuildStatusBar();
  void BuildPages();
  void BuildGroupPanels();
  void IndexControls(QWidget* root);
  void BindLinkHandlers();     // link/
  void BindFurniture();        // app/Header.cpp
  void BindProfileHandlers();  // profiles/
  void BindDesignHandlers();   // profiles/Objectevent.cpp
  void KeepOnPage(GroupPanel* panel);
  void BindNetHandlers();      // link/IdScan.cpp
  void BindMonitorHandlers();  // monitor/
  void BindSettingsHandlers(); // settings/
  void BindDataLog();          // logs/
  void BindFirmwarePage();     // upgrade/FirmwarePage.cpp
  void StopDataLog();
  // The recording's row and icon timers stop, and the rows written so far go
  // to the disk; the recording stays on (DataLogActive), and the icon's next
  // click is its stop. The firmware page and a profile change stop its rows
  // this way.
  void StopDataLogRows();
  // The window's close, once no action runs: its files saved, the program ended.
  void EndRun();
  // The window's close that waited goes on, once neither a long action nor
  // a polling loop runs any more.
  void EndRunIfCloseWaits();

  // The link kind buttons show the link that Open opens, or the one open.
  void ShowLinkKinds();
  // Nothing read from an inverter is shown any more: every value label and
  // every choice a reply set starts unread, and so do the status panels the
  // replies fill and what the editors keep of the last read. A link that
  // opens and an inverter picked from the list or the tree all start here.
  void ResetValueLabels();
  // The tree marks the current inverter (nullptr: none; the Wi-Fi link polls
  // the module's own inverter, which the tree does not list), and the pick
  // that waits as the next one.
  void MarkCurrentNode(QTreeWidgetItem* node);
  QTreeWidgetItem* MarkedNode() const;
  // Makes the inverter of node n current.
  void PickNode(int n);
  // The inverter of node n (a listed position) is made current when the
  // long action or the polling pass in hand has ended; meanwhile the window
  // shows it waiting.
  void PickWhenTheStepEnds(int n);
  // The tree and panel 0 show the pick that waits, or, with none, the
  // current inverter alone.
  void ShowWaitingPick();

  friend class LongAction;
  QString runningAction_;      // see RunningAction
  bool actionStopped_ = false;  // the running action was asked to stop
  uint8_t actionInverter_ = 0;  // see CurrentInverter
  struct WaitingPick {
    int position;   // the node's place in the tree and the list
    int id;
    bool linkOpen;  // picked while the link was open
  };
  std::optional<WaitingPick> waitingPick_;  // see TreeViewDblClick
  QString said_;             // see SayInStatus
  QString shownBeforeSaid_;  // what the panel showed before said_
  long long busySaidAt_ = 0;  // when "Busy: " was last said, on SaidClock
  QTimer* busyHold_ = nullptr;  // see UnsayBusy
  uint8_t saidInverter_ = 0;  // the current inverter when it was said
  bool saidThisTurn_ = false;  // said since the window last handled its events
  std::function<void()> whenClosed_;  // see WhenClosed
  bool closeWaits_ = false;     // the window was closed during an action: it goes, saved, when that has ended
  bool sub1gOffered_ = false;  // the profile shows the Sub1G button
  int pollDepth_ = 0;         // polling loops running (0 or 1)
  int scaleTriedId_ = -1;     // the inverter whose scale word this pass has tried (-1: none)
  bool pollRestart_ = false;  // a fresh loop was asked for while one ran

  Ui::TForm_Main* ui;
  QHash<QString, QWidget*> controls_;
  std::array<QLabel*, 11> status_{};
  std::array<QScrollArea*, 7> scrollPages_{};
  LogView* eventLog_ = nullptr;
  FirmwarePage* firmwarePage_ = nullptr;
  QMenu* scrollPopMenu_ = nullptr;
  bool terminated_ = false;
  bool shown_ = false;
  int profileShown_ = -1;  // the profile box's item before the pick of SuperUser-Init (profiles/)
};

extern TForm_Main* Form_Main;

// The steady clock, in ms, that what is said in the status bar is held on
// (TForm_Main::UnsayBusy). Tests put in their own; empty: the machine's.
extern std::function<long long()> SaidClock;
