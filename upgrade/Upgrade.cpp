#include "upgrade/Upgrade.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "link/LineClock.h"
#include "platform/FileRead.h"
#include "upgrade/BootFrame.h"
#include "upgrade/UpgradeViews.h"

upgradeTool* Upgrader = nullptr;

void upgradeTool::Pause(int ms) {
  if (ms <= 0) return;
  if (ms >= 1000 && LongPause) {
    LongPause(ms);
    return;
  }
  SleepLineMs(ms);  // the waits for a device's answer among them
}

void upgradeTool::ProcessEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

int upgradeTool::SendFrame() {
  // Only a due guard: a device's unasked frames (its retry requests during
  // programming) wait in the queue for the run to read them.
  if (Port.GuardDue()) Port.SettleLine();
  return Port.Write(FrameLength);
}

namespace {

// Reading on while bytes are still to come: quiet once none has come for as
// long as an adapter may hold bytes back, and in any case after a limit, so
// that a line that keeps talking holds no step up for long.
class ReadingOn {
 public:
  explicit ReadingOn(Tcomm& port) : port_(port), start_(LineNow()), lastByte_(start_) {}
  bool Quiet() const { return quiet_; }
  // Waits for more bytes and appends them to the port's buffer. 1 when the port fails.
  int More() {
    using std::chrono::milliseconds;
    const LineTimePoint giveUp = start_ + milliseconds(kLimitMs);
    const LineTimePoint wake = std::min(lastByte_ + milliseconds(port_.HoldMs()), giveUp);
    const auto left = std::chrono::ceil<milliseconds>(wake - LineNow()).count();
    if (left > 0) port_.WaitInput(static_cast<int>(left));
    const int had = port_.RxCount;
    if (port_.ReadMore()) return 1;
    const LineTimePoint now = LineNow();
    if (port_.RxCount != had) lastByte_ = now;
    quiet_ = now >= lastByte_ + milliseconds(port_.HoldMs()) || now >= giveUp;
    return 0;
  }

 private:
  static constexpr int kLimitMs = Tcomm::kLateReplyGuardMs;
  Tcomm& port_;
  LineTimePoint start_, lastByte_;
  bool quiet_ = false;
};

}  // namespace

int upgradeTool::TakeWaiting(bool keep) {
  if (keep ? Port.ReadMore() : Port.Read()) return 1;
  // A device's frame whose start has come is let end first: the next frame
  // would meet it on the line, and its rest would come where only the
  // echo of that frame belongs.
  for (ReadingOn on(Port); !on.Quiet() && boot::EndsInFrameCutShort(Port.RxBuf, Port.RxCount);)
    if (on.More()) return 1;
  sentAt_ = Port.RxCount;
  return 0;
}

int upgradeTool::SendRequest() {
  if (TakeWaiting(false)) return 1;
  return SendFrame();
}

int upgradeTool::ReadAnswer() {
  if (ReadPastEcho(true)) return 1;
  // Only what came after the request and its echo can answer it: what came
  // before it, frames an adapter held back ahead of the echo and late
  // answers to earlier requests at the head are read past, never judged.
  int from = std::clamp(answerAt_, 0, Port.RxCount);
  while (from < Port.RxCount) {
    const int frame = boot::SoundFrameAt(Port.RxBuf + from, Port.RxCount - from);
    if (frame == 0 || boot::ReplyToRequestAt(Port.TxBuf, Port.RxBuf + from, Port.RxCount - from) > 0) break;
    from += frame;
  }
  std::memmove(Port.RxBuf, Port.RxBuf + from, static_cast<size_t>(Port.RxCount - from));
  Port.RxCount -= from;
  Port.RxBuf[Port.RxCount] = 0;
  return 0;
}

int upgradeTool::ReadPastEcho(bool awaitReply) {
  const int from = std::clamp(sentAt_, 0, Port.RxCount);
  if (Port.ReadMore()) return 1;
  for (ReadingOn on(Port);; ) {
    std::uint8_t* after = Port.RxBuf + from;
    const int n = Port.RxCount - from;
    // Whole frames that an adapter held back from before the request come
    // ahead of its echo.
    int at = 0;
    EchoPlace place;
    for (;;) {
      place = FindEchoPlace(after + at, n - at, Port.TxBuf, FrameLength, Port.LineEcho(), on.Quiet(),
                            boot::SoundFrameAt);
      const int frame = place.kind == EchoPlace::None ? boot::SoundFrameAt(after + at, n - at) : 0;
      if (frame == 0) break;
      at += frame;
    }
    const int echo = place.kind == EchoPlace::Whole || place.kind == EchoPlace::Garbled ? place.length : 0;
    // On a line known to echo, the echo is due even before its first byte.
    bool arriving = place.kind == EchoPlace::Arriving || (n == at && Port.LineEcho() == Tcomm::Echo::Yes);
    if (!arriving && awaitReply) arriving = boot::EndsInFrameCutShort(after + at + echo, n - at - echo);
    if (arriving && !on.Quiet()) {
      if (on.More()) return 1;
      continue;
    }
    if (place.kind == EchoPlace::Whole) Port.SawEcho();
    // Behind the echo's place; where none came, from the request on.
    answerAt_ = from + (echo > 0 ? at : 0);
    if (echo > 0) {
      std::memmove(after + at, after + at + echo, static_cast<size_t>(n - at - echo));
      Port.RxCount -= echo;
      Port.RxBuf[Port.RxCount] = 0;
    }
    return 0;
  }
}

void upgradeTool::Log(const QString& line) {
  if (Views) Views->AppendUpgradeEvent(line);
}

void upgradeTool::LogRed(const QString& line) {
  if (Views) Views->AppendUpgradeRed(line);
}

void upgradeTool::LogTraffic(const QString& line) {
  if (Views) Views->AppendUpgradeTraffic(line);
}

void upgradeTool::LogEvent(const QString& line) {
  if (Views) Views->AppendEvent(line);
}

// The receive dump: "   Rx: " and the bytes in hex; more than 4,096 bytes
// are not dumped.
void upgradeTool::LogRx(const std::uint8_t* bytes, int n) {
  if (n < 0 || n > 4096 || (n > 0 && !bytes)) return;
  static const char kHex[] = "0123456789ABCDEF";
  QString line = QStringLiteral("   Rx: ");
  line.reserve(7 + 3 * n);
  for (int i = 0; i < n; ++i) {
    line += QLatin1Char(kHex[bytes[i] >> 4]);
    line += QLatin1Char(kHex[bytes[i] & 0x0F]);
    line += QLatin1Char(' ');
  }
  Log(line);
}

QString IdText(int id) { return QStringLiteral("   ID") + QString::number(id); }

void upgradeTool::ReportBlock(int row, int rows, std::uint32_t address, int n) {
  if (!Views || rows <= 0) return;
  Views->SetStatusPanel(9, QStringLiteral("Addr: 0x") + HexDigits(address, 8) + QStringLiteral("   Len: ") +
                               QString::number(n));
  Views->SetStatusPanel(8, QStringLiteral("Processing... %1%").arg((row * 100 + 200) / rows));
  Views->SetProgress((row * 100 + 100) / rows);
}

int upgradeTool::EndStream(std::int32_t length, const QString& shortText) {
  if (TotalSent < length) {
    Log(shortText);
    return 1;
  }
  TotalSent = length;
  Log(QStringLiteral("   Total Hex Length: ") + QString::number(TotalSent));
  if (Views) {
    Views->SetStatusPanel(8, QStringLiteral("Processing... 100%"));
    Views->SetProgress(100);
  }
  return 0;
}

std::int32_t HexTextToInt(const QString& text) {
  QString t = text.trimmed();
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t = t.mid(2);
  if (t.isEmpty() || t.size() > 8) return 0;
  bool ok = false;
  const std::uint32_t v = t.toUInt(&ok, 16);
  return ok ? static_cast<std::int32_t>(v) : 0;
}

void upgradeTool::Message(const QString& text) {
  if (Views) Views->ShowMessage(text);
}

void upgradeTool::ClearPage() {
  static const char* const kLabels[] = {"L_METAVERSION", "L_PRODUCTID", "L_PROCESSOR", "L_HVERSION", "L_SVERSION",
                                        "L_STARTADDR",   "L_STOPADDR",  "L_ERASESIZE", "L_PROGRAMSIZE", "Combo_Delay",
                                        "L_FILLVALUE",   "L_CHECKSUM",  "L_BAUDRATE"};
  if (Views)
    for (const char* name : kLabels) Views->SetLabel(QString::fromLatin1(name), QString());
  Grid.Clear();
}

// Nothing of an earlier image may stay ready to send while a new one loads,
// whether the new one loads or not.
void upgradeTool::BeginLoad() {
  if (Views) Views->SetStartEnabled(false);
  Info.Length10 = 0;
  Info.Crc10 = 0;
  Info.Length20 = 0;
  Info.Crc20 = 0;
  Grid.Clear();
}

// Only a regular file within the largest image's size is read: a device or
// FIFO in its place would be read without end, or block the window.
int upgradeTool::LoadHex(const QString& path) {
  BeginLoad();
  const FileRead file = ReadRegularFile(path, kMaxHexFileBytes);
  if (!file.Ok()) {
    if (file.status != FileReadStatus::Missing) Message(file.error);
    return 1;
  }
  return LoadHexData(file.bytes);
}

int upgradeTool::LoadBin(const QString& path) {
  BeginLoad();
  const FileRead file = ReadRegularFile(path, kMaxImageBytes);
  if (!file.Ok()) {
    if (file.status != FileReadStatus::Missing) Message(file.error);
    return 1;
  }
  return LoadBinData(file.bytes);
}
