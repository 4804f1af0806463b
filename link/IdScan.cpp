// The ID scan (which IDs answer on the bus, and at which speed), the list of
// inverters it leaves, and the tree that shows the list and picks the
// inverter the views show.
#include "link/IdScan.h"
#include "link/ClockSync.h"
#include "link/EnergyHistory.h"
#include "link/Executor.h"
#include "link/LineClock.h"
#include "logs/OnSiteRepair.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <algorithm>
#include <utility>

#include "app/FormWait.h"
#include "app/LongAction.h"
#include "app/Myfunc.h"
#include "app/SharedTables.h"
#include "app/main.h"
#include "link/LinkUi.h"
#include "link/Modbus.h"
#include "platform/CFormat.h"
#include "platform/Dialogs.h"
#include "platform/ValueLabel.h"
#include "settings/CountryView.h"
#include "settings/EditorFit.h"
#include "settings/EventHook.h"

namespace {

constexpr int kFirstId = 1;
constexpr int kLastId = 254;

// The node pictures: the root, an inverter, the current inverter, and the
// one picked to be current once the running action has ended (a ring in the
// current one's colour).
QIcon TreeIcon(int image) {
  static const QColor colours[] = {QColor(90, 90, 90), QColor(70, 130, 180), QColor(0, 160, 0), QColor(0, 160, 0)};
  QPixmap pm(14, 14);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = colours[std::clamp(image, 0, 3)];
  if (image == TreeImageNext) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 2));
  } else {
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
  }
  if (image == TreeImageRoot)
    p.drawRect(2, 2, 10, 10);
  else
    p.drawEllipse(2, 2, 10, 10);
  return QIcon(pm);
}

void SetNodeImage(QTreeWidgetItem* node, int image) {
  node->setData(0, kTreeImageRole, image);
  node->setIcon(0, TreeIcon(image));
}

// A double click on an inverter's node picks it (TForm_Main::TreeViewDblClick),
// whatever the view made of the click before it. The view judges a double
// click by the press before it, which a long action may have turned away:
// a double click begun during a command and ended after it would be a
// single click to the view, and no pick. A double click elsewhere (on the
// root) is the view's, but for during a long action, where it would move
// the highlight.
class TreeDoubleClick : public QObject {
 public:
  TreeDoubleClick(TForm_Main& f, QTreeWidget* tree) : QObject(tree), f_(f), tree_(tree) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::MouseButtonDblClick) return false;
    QTreeWidgetItem* node = tree_->itemAt(static_cast<QMouseEvent*>(e)->position().toPoint());
    if (!node || node->parent() != f_.TreeRoot) return !f_.RunningAction().isEmpty();
    tree_->setCurrentItem(node);
    f_.TreeViewDblClick();
    return true;
  }

 private:
  TForm_Main& f_;
  QTreeWidget* tree_;
};

// The probe's answer from device id at p: FF FF, the ID, one byte, 5, 0,
// then four bytes (the CRC follows).
constexpr int kProbeAnswer = 10;
bool ProbeAnswerShaped(const uint8_t* p, int available, int id) {
  return available >= kProbeAnswer && p[0] == 0xFF && p[1] == 0xFF && p[2] == (id & 0xFF) && p[4] == 0x05 &&
         p[5] == 0x00;
}

// A whole answer with a sound CRC at p: its length, or 0.
int SoundProbeAnswerAt(const uint8_t* p, int available, int id) {
  const bool sound = ProbeAnswerShaped(p, available, id) && available >= kProbeAnswer + 2 &&
                     Modbus::CheckBufferCrc(p, kProbeAnswer + 2);
  return sound ? kProbeAnswer + 2 : 0;
}

// Where the probe's answer starts in what the port received, or -1. Only a
// whole answer names a product. At the start it is taken as it stands (its
// CRC is not examined); behind other bytes, another master's frame on a
// shared bus, only with a sound CRC, so that no data of another frame is
// taken for it.
int ProbeAnswerAt(const uint8_t* r, int n, int id) {
  if (ProbeAnswerShaped(r, n, id)) return 0;
  return Modbus::FindSoundFrame(r, n, 1, [&](const uint8_t* p, int available) {
    return ProbeAnswerShaped(p, available, id) ? kProbeAnswer + 2 : 0;
  });
}

}  // namespace

int CollectPresentIds(InverterListRec& list, const int* presence, const int* speeds) {
  list.Count = 0;
  for (int id = kFirstId; id <= kLastId; ++id) {
    if (presence[id] != id) continue;
    list.Ids[list.Count] = id;
    list.BaudIndex[list.Count] = speeds[id];
    ++list.Count;
  }
  list.Tail = 0;
  return 0;
}

QString InverterNodeText(int id) { return CFormat("ID:%03d", id); }

// ---------------------------------------------------------------------------
// The probe and the scan

int Modbus::ProbeSlave(int id, int speedIndex) {
  LinkUi& ui = CurrentLinkUi();
  ui.SetStatus(0, CFormat("ID: %d", id));
  if (id < 0 || id >= kIdCount) return 1;

  if (LinkMode == LinkRadio) {
    // Over the radio an ordinary read stands in for the probe.
    SlaveId = static_cast<uint8_t>(id);
    if (Request(40963, 1, 4)) return 1;
    if (Reply[0] == id && Reply[1] == 4 && ReplyValid == 1) {
      IdPresent[id] = id;
      IdBaudIndex[id] = speedIndex;
      return 0;
    }
    return 1;
  }
  if (LinkMode != LinkSerial) return 1;

  // The bootloader's framing: ID low, ID high, FF FF, length 1, command 0.
  uint8_t* f = Port.TxBuf;
  f[0] = static_cast<uint8_t>(id & 0xFF);
  f[1] = 0x00;
  f[2] = 0xFF;
  f[3] = 0xFF;
  f[4] = 0x01;
  f[5] = 0x00;
  const uint16_t crc = Crc16(f, 6);
  f[6] = static_cast<uint8_t>(crc & 0xFF);
  f[7] = static_cast<uint8_t>(crc >> 8);
  TxLength = 8;
  TxFraming = Framing::Other;
  DelayMs(50);
  // A late reply of the exchange before is not this probe's: a guard that is
  // due is waited out. A probe that nobody answers leaves no guard behind, and
  // a bus where another master talks is not waited on to fall quiet (what
  // waits is thrown away), so the scan keeps its pace.
  Port.SettleLine(Tcomm::Settle::GuardOnly);
  if (Port.Write(8)) return 1;
  ++TxCount;
  ui.SetStatus(3, CFormat("%d", TxCount));
  DelayLineMs(200);
  if (Port.Read()) return 1;

  // An adapter that hears itself send gives the probe back first: its echo
  // is read past by the line's one rule, and the probe read back whole shows
  // that the line echoes (an answer that is all that came shows nothing: its
  // echo may have been lost).
  // (A sound frame where the echo belongs is the answer, or another
  // master's frame held back from before the probe.)
  const auto sound = [id](const uint8_t* p, int available) {
    const int answer = SoundProbeAnswerAt(p, available, id);
    return answer > 0 ? answer : Modbus::SoundRtuFrameAt(p, available);
  };
  const EchoPlace place = FindEchoPlace(Port.RxBuf, Port.RxCount, f, 8, Port.LineEcho(), true, sound);
  const int echo = place.kind == EchoPlace::Whole || place.kind == EchoPlace::Garbled ? place.length : 0;
  if (place.kind == EchoPlace::Whole) Port.SawEcho();
  const int at = ProbeAnswerAt(Port.RxBuf + echo, Port.RxCount - echo, id);
  if (at < 0) return 1;
  const uint8_t* r = Port.RxBuf + echo + at;
  IdPresent[id] = id;
  IdBaudIndex[id] = speedIndex;
  IdProductId[id] = static_cast<int>(uint32_t(r[6]) | uint32_t(r[7]) << 8 | uint32_t(r[8]) << 16 | uint32_t(r[9]) << 24);
  return 0;
}

int Modbus::ScanSlaves(const std::function<bool()>& stopped) {
  // What the scan replaces, for a scan that does not get through: the list,
  // the tree and the previous-run file are made from these tables.
  struct Tables {
    int present[kIdCount], baud[kIdCount], product[kIdCount], normal[kIdCount], aux2[kIdCount];
  };
  Tables before;
  std::copy_n(IdPresent, kIdCount, before.present);
  std::copy_n(IdBaudIndex, kIdCount, before.baud);
  std::copy_n(IdProductId, kIdCount, before.product);
  std::copy_n(IdNormalMode, kIdCount, before.normal);
  std::copy_n(ScanAux2, kIdCount, before.aux2);
  const uint8_t current = SlaveId;
  for (int i = 0; i < kIdCount; ++i) {
    IdPresent[i] = 0;
    IdBaudIndex[i] = 0;
    IdProductId[i] = 0;
    IdNormalMode[i] = 1;
    ScanAux2[i] = 0;
  }
  // A port that fails (an adapter pulled out) reaches no other ID either.
  const QString failedBefore = Port.LastError();
  const auto probe = [&](int id, int speed) {
    if (stopped && stopped()) return false;
    ProbeSlave(id, speed);
    return Port.LastError() == failedBefore;
  };
  // The range comes from edits and profile files: keep it to real IDs.
  const int first = std::max(ScanStartId, kFirstId);
  const int last = std::min(ScanEndId, kLastId);
  bool through = true;
  if (LinkMode == LinkSerial) {
    // 4,800 bit/s is never scanned; an ID that answers at several speeds
    // keeps the last of them.
    for (int speed = 1; through && speed <= 3; ++speed) {
      SetBaudIndex(speed);
      for (int id = first; through && id <= last; ++id) through = probe(id, speed);
    }
  } else if (LinkMode == LinkRadio) {
    SetBaudIndex(3);
    for (int id = first; through && id <= last; ++id) through = probe(id, 3);
  }
  if (through) return 1;
  std::copy_n(before.present, kIdCount, IdPresent);
  std::copy_n(before.baud, kIdCount, IdBaudIndex);
  std::copy_n(before.product, kIdCount, IdProductId);
  std::copy_n(before.normal, kIdCount, IdNormalMode);
  std::copy_n(before.aux2, kIdCount, ScanAux2);
  // The radio probe names each ID it asks; the inverter polled before is
  // current again, at its own speed.
  SlaveId = current;
  SetBaudIndex(LinkMode == LinkRadio ? 3 : IdBaudIndex[current]);
  return 0;
}

// ---------------------------------------------------------------------------
// The tree

QTreeWidgetItem* TForm_Main::AddTreeRoot() {
  auto* tree = Ctl<QTreeWidget>(QStringLiteral("TreeView"));
  if (!tree) return nullptr;
  auto* root = new QTreeWidgetItem(tree, QStringList{QStringLiteral("Inverters")});
  SetNodeImage(root, TreeImageRoot);
  TreeRoot = root;
  return root;
}

InverterListRec TForm_Main::CommandTargets() const {
  if (Link.LinkMode != LinkTcp) return InverterList;
  // The Wi-Fi module carries one inverter; a list from a bus or radio scan,
  // or from the previous run, names inverters that are not on it.
  InverterListRec wifi;
  wifi.Count = 1;
  wifi.Ids[0] = 255;
  return wifi;
}

void TForm_Main::ShowPolledId() {
  // Address 0 is never sent to: no inverter is polled then.
  if (!LinkOpen || Link.SlaveId == 0) {
    SetStatus(0, QString());
    return;
  }
  // A pick waiting for the action's end comes after the current inverter.
  if (waitingPick_)
    SetStatus(0, CFormat("ID: %d>%d", runningAction_.isEmpty() ? Link.SlaveId : actionInverter_, waitingPick_->id));
  else
    SetStatus(0, CFormat("ID: %d", Link.SlaveId));
}

bool TForm_Main::RebuildTree() {
  // The probes pump the window: no second scan, tree pick or reload of the
  // image meanwhile.
  const LongAction busy(*this, "ID scan");
  // Only a scan that went through replaces the list and the tree; one cut
  // short (Close, the window's close, a lost port) leaves them as they were.
  const bool through = Link.ScanSlaves([this] { return StopRequested(); }) != 0;
  if (through) {
    if (TreeRoot) {
      while (TreeRoot->childCount() > 0) delete TreeRoot->takeChild(TreeRoot->childCount() - 1);
    }
    LastTreeNode = nullptr;
    // The inverters found may not be those read before at their addresses.
    InverterPowerMul.fill(0);
    CollectPresentIds(InverterList, Link.IdPresent, Link.IdBaudIndex);
    BuildIdTree();
  }
  // The probes showed each ID they tried; polling goes on with this one.
  ShowPolledId();
  return through;
}

void TForm_Main::BuildIdTree() {
  if (TreeRoot) {
    for (int i = 0; i < InverterList.Count; ++i) {
      auto* node = new QTreeWidgetItem(TreeRoot, QStringList{InverterNodeText(InverterList.Ids[i])});
      LastTreeNode = node;
      SetNodeImage(node, TreeImageInverter);
    }
  }
  ExeSelectInv(0);
  if (TreeRoot) TreeRoot->setExpanded(true);
  CountryListInit();
  if (auto* tree = Ctl<QTreeWidget>(QStringLiteral("TreeView"))) tree->expandAll();
}

void TForm_Main::ExeSelectInv(int position) {
  // A long action keeps its inverter, unless picking it is its own work.
  if (!CurrentInverterMayChange(*this)) return;
  if (position < 0 || position >= InverterList.Count) return;
  QTreeWidgetItem* chosen = TreeRoot ? TreeRoot->child(position) : nullptr;
  // The Wi-Fi link always talks to address 255; the list does not move it,
  // nor does the tree mark a listed inverter as the one polled.
  const bool wifiOpen = LinkOpen && Link.LinkMode == LinkTcp;
  if (RunningAction().isEmpty()) {
    // A polling pass keeps its inverter to its end (a profile picked in the
    // middle of it): the first listed one becomes current then, shown
    // waiting as a tree pick is.
    if (pollDepth_ > 0 && chosen && Link.LinkMode != LinkTcp && InverterList.Ids[position] != Link.SlaveId) {
      ResetValueLabels();
      PickWhenTheStepEnds(position);
      return;
    }
    // A tree pick that waited is replaced by this one.
    waitingPick_.reset();
  }
  MarkCurrentNode(wifiOpen ? nullptr : chosen);
  if (chosen && Link.LinkMode != LinkTcp) {
    Link.SlaveId = static_cast<uint8_t>(InverterList.Ids[position] & 0xFF);
    actionInverter_ = Link.SlaveId;  // the action's own pick: its current inverter now
    if (Link.LinkMode == LinkSerial) Link.SetBaudIndex(InverterList.BaudIndex[position]);
    if (Link.LinkMode == LinkRadio) Link.SetBaudIndex(3);
    // Its power factor is read again before the next poll item.
    ForgetScaleWord(Link.SlaveId);
  }
  ResetValueLabels();
  ShowPolledId();
  CountryListInit();
}

void TForm_Main::MarkCurrentNode(QTreeWidgetItem* node) {
  if (!TreeRoot) return;
  for (int i = 0; i < TreeRoot->childCount(); ++i) SetNodeImage(TreeRoot->child(i), TreeImageInverter);
  if (node && node->parent() == TreeRoot) SetNodeImage(node, TreeImageCurrent);
  // The pick that waits, while its node still names it.
  if (!waitingPick_) return;
  QTreeWidgetItem* next = TreeRoot->child(waitingPick_->position);
  if (next && next != node && next->text(0) == InverterNodeText(waitingPick_->id)) SetNodeImage(next, TreeImageNext);
}

QTreeWidgetItem* TForm_Main::MarkedNode() const {
  for (int i = 0; TreeRoot && i < TreeRoot->childCount(); ++i)
    if (TreeRoot->child(i)->data(0, kTreeImageRole).toInt() == TreeImageCurrent) return TreeRoot->child(i);
  return nullptr;
}

void TForm_Main::ShowWaitingPick() {
  QTreeWidgetItem* current = MarkedNode();
  MarkCurrentNode(current);
  // The highlight is on the inverter that commands posted now go to.
  QTreeWidgetItem* highlighted = waitingPick_ && TreeRoot ? TreeRoot->child(waitingPick_->position) : current;
  if (auto* tree = Ctl<QTreeWidget>(QStringLiteral("TreeView"))) {
    tree->setCurrentItem(highlighted);
    if (!highlighted) tree->clearSelection();
  }
  ShowPolledId();
  // A country chosen now is one of that inverter's own list.
  CountryListInit();
}

void TForm_Main::TreeViewDblClick() {
  if (Link.LinkMode == LinkTcp) return;
  auto* tree = Ctl<QTreeWidget>(QStringLiteral("TreeView"));
  QTreeWidgetItem* node = tree ? tree->currentItem() : nullptr;
  if (!node || !TreeRoot || node->parent() != TreeRoot) return;
  // The node at position n stands for entry n of the list it was built from.
  const int n = TreeRoot->indexOfChild(node);
  const bool current = node == MarkedNode();
  // The inverter changes only between whole steps: a long action keeps its
  // inverter to its end, and a polling pass to its end (a view that reads
  // its registers, then writes the defaults of those read unset, does both
  // on one inverter). The current inverter picked again while polling
  // changes none: it is read afresh at once.
  if (RunningAction().isEmpty() && (pollDepth_ == 0 || (current && !waitingPick_))) {
    waitingPick_.reset();
    PickNode(n);
    return;
  }
  // The pick is carried out at the step's end, before any command posted
  // after it. The node marked current picked again takes back a pick that
  // waits.
  if (n < 0 || n >= InverterList.Count) return;
  if (current) {
    waitingPick_.reset();
    ShowWaitingPick();
  } else {
    PickWhenTheStepEnds(n);
  }
}

void TForm_Main::PickWhenTheStepEnds(int n) {
  waitingPick_ = WaitingPick{n, InverterList.Ids[n], LinkOpen && PollStop != 1};
  // Its power factor is read again once it is current, as for a pick
  // carried out at once: a maximum power typed for it meanwhile is divided
  // by the factor read then, not by one remembered from its last turn.
  ForgetScaleWord(waitingPick_->id);
  ShowWaitingPick();
}

void TForm_Main::CarryOutWaitingPick() {
  if (!waitingPick_) return;
  const WaitingPick pick = *waitingPick_;
  if (pick.linkOpen && (!LinkOpen || PollStop == 1)) {
    DropWaitingPick(QStringLiteral("the link closed"));
    return;
  }
  // A scan meanwhile may have listed other inverters.
  QTreeWidgetItem* node = TreeRoot ? TreeRoot->child(pick.position) : nullptr;
  if (!node || pick.position >= InverterList.Count || InverterList.Ids[pick.position] != pick.id ||
      node->text(0) != InverterNodeText(pick.id)) {
    DropWaitingPick(QStringLiteral("the list changed"));
    return;
  }
  waitingPick_.reset();
  if (auto* tree = Ctl<QTreeWidget>(QStringLiteral("TreeView"))) tree->setCurrentItem(node);
  PickNode(pick.position);
}

void TForm_Main::DropWaitingPick(const QString& why) {
  if (!waitingPick_) return;
  const int id = std::exchange(waitingPick_, std::nullopt)->id;
  SayInStatus(CFormat("ID %d not picked: ", id) + why);
  ShowWaitingPick();  // the highlight goes back to the current inverter
}

void TForm_Main::PickNode(int n) {
  QTreeWidgetItem* node = TreeRoot ? TreeRoot->child(n) : nullptr;
  if (!node) return;
  MarkCurrentNode(node);
  if (n >= 0 && n < InverterList.Count) {
    Link.SlaveId = static_cast<uint8_t>(InverterList.Ids[n] & 0xFF);
    Link.SetBaudIndex(Link.LinkMode == LinkRadio ? 3 : InverterList.BaudIndex[n]);
    // Its power factor is read again before the next poll item's requests;
    // until then no power is shown from its replies, and a maximum power
    // typed for it is divided by its factor once the executor has read it
    // (settings/StatusCommands.cpp).
    ForgetScaleWord(Link.SlaveId);
    ShowPolledId();
  }
  // What the views show came from the previous inverter.
  ResetValueLabels();
  CountryListInit();
}

void TForm_Main::CountryListInit() {
  auto* combo = Ctl<QComboBox>(QStringLiteral("Combo_Country"));
  if (!combo) return;
  // The countries of the inverter a choice goes to: a pick that waits, or
  // the current inverter.
  const std::vector<CountryItem> items = CountryItems(*this, Link.IdProductId[CurrentInverter()]);
  bool same = combo->count() == static_cast<int>(items.size());
  for (int k = 0; same && k < combo->count(); ++k) {
    const CountryItem& item = items[static_cast<size_t>(k)];
    same = combo->itemText(k) == item.name && combo->itemData(k) == QVariant(item.code);
  }
  if (same) return;  // an open list stays open, with the items it showed
  // A list open now closes, and the box gives up the keys: one meant for
  // the list would choose an item of the new list on the closed box. The
  // user comes back to the box and chooses again.
  const bool open = combo->view()->isVisible();
  combo->hidePopup();
  combo->clear();
  // Each item carries the code that choosing it writes.
  for (const CountryItem& item : items) combo->addItem(item.name, item.code);
  FitEditorsToText(*this);
  if (open) ParkFocus();
}

void TForm_Main::Edit_StartIDExit() {
  auto* edit = Ctl<QLineEdit>(QStringLiteral("Edit_StartID"));
  if (!edit) return;
  const int v = SafeStrToInt(edit->text());
  if (v < kFirstId || v > kLastId) {
    ShowMessage(QStringLiteral("ID Range 1~254"));
    edit->setText(QStringLiteral("1"));
    edit->selectAll();
  }
}

void TForm_Main::Edit_EndIDExit() {
  auto* endEdit = Ctl<QLineEdit>(QStringLiteral("Edit_EndID"));
  auto* startEdit = Ctl<QLineEdit>(QStringLiteral("Edit_StartID"));
  if (!endEdit || !startEdit) return;
  const int last = SafeStrToInt(endEdit->text());
  const int first = SafeStrToInt(startEdit->text());
  if (last < kFirstId || last > kLastId) {
    ShowMessage(QStringLiteral("ID Range 1~254"));
    endEdit->setText(QStringLiteral("32"));
    endEdit->selectAll();
  } else if (last < first) {
    ShowMessage(QStringLiteral("Error: End ID < Start ID"));
    endEdit->setText(CFormat("%d", std::min(first + 1, kLastId)));
    endEdit->selectAll();
  }
}

bool TForm_Main::Btn_ScanIDClick() {
  if (Link.LinkMode == LinkTcp) return true;  // the Wi-Fi link has one address only
  // The range as the boxes hold it at the click. Their exit checks may never
  // have run (boxes left empty by a settings file without a range): a wrong
  // range is said and mended by those checks, and nothing is scanned, so the
  // list stays.
  auto takeRange = [this] {
    auto* endEdit = Ctl<QLineEdit>(QStringLiteral("Edit_EndID"));
    auto* startEdit = Ctl<QLineEdit>(QStringLiteral("Edit_StartID"));
    const int last = endEdit ? SafeStrToInt(endEdit->text()) : 0;
    const int first = startEdit ? SafeStrToInt(startEdit->text()) : 0;
    if (first < kFirstId || first > kLastId || last < kFirstId || last > kLastId || last < first) {
      Edit_StartIDExit();
      Edit_EndIDExit();
      return false;
    }
    Link.ScanEndId = last;
    Link.ScanStartId = first;
    return true;
  };
  if (KeepPortOpen == 1) {
    // The firmware page holds the port and no loop runs: scan right away.
    return takeRange() && RebuildTree();
  }
  if (!LinkTakesCommands()) return false;
  if (!takeRange()) return false;
  PostCommand(*this, CmdScanIds);
  return true;
}

int TForm_Main::ExeScanIds() {
  if (Form_wait) Form_wait->show();
  RebuildTree();
  // A setting typed while the scan ran was meant for the inverter shown
  // then; the scan has made the first listed one current and its views
  // unread, so the write is dropped, and said, rather than sent to another
  // inverter.
  DropWaitingCommand(*this);
  if (Form_wait) Form_wait->hide();
  return 0;
}

void TForm_Main::BindNetHandlers() {
  BindClockHandlers(*this);
  BindEnergyHandlers(*this);
  BindOnSiteRepair(*this);
  if (auto* tree = Ctl<QTreeWidget>(QStringLiteral("TreeView")))
    tree->viewport()->installEventFilter(new TreeDoubleClick(*this, tree));
  if (auto* b = Ctl<QPushButton>(QStringLiteral("Btn_ScanID")))
    connect(b, &QPushButton::clicked, this, [this] { Btn_ScanIDClick(); });
  // Both range edits take digits only; their exit checks keep them in range.
  // A check runs when the user moves on to another control, not when a
  // message box (one check's own included) or another window takes the focus.
  const QRegularExpression digits(QStringLiteral("[0-9]*"));
  if (auto* e = Ctl<QLineEdit>(QStringLiteral("Edit_StartID"))) {
    e->setValidator(new QRegularExpressionValidator(digits, e));
    OnExit(e, [this] { Edit_StartIDExit(); });
  }
  if (auto* e = Ctl<QLineEdit>(QStringLiteral("Edit_EndID"))) {
    e->setValidator(new QRegularExpressionValidator(digits, e));
    OnExit(e, [this] { Edit_EndIDExit(); });
  }
}
