// The upgrade through the Wi-Fi module, end to end over loopback TCP against
// the simulated inverter's bootloader: the frames of a whole run, the
// product-ID check, acknowledged blocks with their retries, the checksum at
// bank close, the progress waits, and images with nothing to send.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "support/FirmwareImage.h"
#include "support/QtPrinters.h"
#include "support/UpgradeFixture.h"
#include "upgrade/BootFrame.h"

namespace {

using upgtest::Recorder;
using upgtest::Request;
using upgtest::TcpBench;

constexpr std::uint32_t kProductId = 71870541;

// 0x200 image bytes from address 0 in blocks of 128: the meta block in the
// first, the third only the fill byte (not sent), the last ends at the stop
// address.
std::vector<std::uint8_t> ImageBytes() {
  std::vector<std::uint8_t> img(0x200);
  for (size_t a = 0; a < img.size(); ++a) img[a] = static_cast<std::uint8_t>(a * 5 + 1);
  fw::Meta meta;
  meta.productId = kProductId;
  meta.programSize = 128;
  const auto m = fw::MetaBytes(meta);
  std::copy(m.begin(), m.end(), img.begin() + 0x10);
  std::fill(img.begin() + 0x100, img.begin() + 0x180, 0xFF);
  return img;
}

QByteArray ImageHex() { return fw::DataLines(0, ImageBytes(), 16) + fw::HexLine(1, 0, {}) + "\r\n"; }

QString Block(std::uint32_t address, std::uint32_t next) {
  const auto img = ImageBytes();
  const QByteArray data(reinterpret_cast<const char*>(img.data()) + address, 128);
  return Request(1, 0x20, sim::Le32Bytes(address) + sim::Le32Bytes(next) + data, 128 + 9);
}

const QString kPid = Request(1, 0x00);
const QString kMode1 = Request(1, 0x05, sim::Bytes({0x51, 0x6F, 0x72, 0x42, 0x6F, 0x6F, 0x74}));
const QString kMode2 = Request(1, 0x06, sim::Bytes({0xB0, 0x07, 0x4C, 0x6F, 0x61, 0x64, 0x21}));
const QString kProcessor = Request(1, 0x11, sim::Bytes({2}));
const QString kBank = Request(1, 0x12, sim::Bytes({0}) + sim::Le32Bytes(0));
const QString kPoll = Request(1, 0x90, sim::Bytes({0}), 1);
const QString kClose = Request(1, 0x13, sim::Bytes({0}) + sim::Le32Bytes(384));
const QString kDone = Request(1, 0x14, sim::Bytes({0}));

// Addresses of the program blocks the device received, in turn.
std::vector<std::uint32_t> BlockAddresses(const TcpBench& b) {
  std::vector<std::uint32_t> out;
  for (const sim::SimFrame& f : b.sim.Frames())
    if (f.bytes.size() > 10 && static_cast<std::uint8_t>(f.bytes[5]) == 0x20)
      out.push_back(boot::Le32(reinterpret_cast<const std::uint8_t*>(f.bytes.constData()) + 6));
  return out;
}

void Load(TcpBench& b) {
  ASSERT_EQ(b.tool.LoadHexData(ImageHex()), 0) << b.views.Texts().join('\n').toStdString();
  ASSERT_EQ(b.tool.Grid.ImageRows(), 4);
  ASSERT_EQ(b.tool.Info.Length20, 384);
  b.views.Clear();
}

// The run ended well, on its one connection: nothing said in red, "Upgrade
// Finish" last, and the device done with the image's checksum.
void ExpectFinishedOnOneConnection(TcpBench& b) {
  EXPECT_TRUE(b.views.Texts(Recorder::Kind::Red).isEmpty()) << b.views.Texts(Recorder::Kind::Red).join('\n').toStdString();
  EXPECT_EQ(b.views.Steps().last(), "Upgrade Finish");
  EXPECT_EQ(b.sim.TcpConnections(1), 1);
  const sim::BootDevice d = b.boot.Snapshot(1);
  EXPECT_TRUE(d.done);
  EXPECT_EQ(sim::DeviceChecksum(d), b.tool.Info.Crc20);
}

struct TcpUpgrade : ::testing::Test {
  TcpBench bench{kProductId};
  upgradeTool& tool = bench.tool;
  Recorder& views = bench.views;

  void SetUp() override { Load(bench); }
  void Device(const std::function<void(sim::BootDevice&)>& change) { bench.boot.Configure(1, change); }
};

TEST_F(TcpUpgrade, CompleteRunSendsEveryStepAndFinishes) {
  Device([](sim::BootDevice& d) { d.progress = {50, 100, 50, 100}; });
  ASSERT_EQ(tool.RunTcpProcedure(), 0) << views.Texts().join('\n').toStdString();

  EXPECT_EQ(bench.Frames(), QStringList({kPid, kMode1, kMode2, kProcessor, kBank, kPoll, kPoll, Block(0, 0x80),
                                         Block(0x80, 0x180), Block(0x180, 0x200), kClose, kDone, kPoll, kPoll}));
  for (const sim::SimFrame& f : bench.sim.Frames()) EXPECT_EQ(f.line, "tcp");

  const QString sum = QString::asprintf("0x%04X", tool.Info.Crc20);
  EXPECT_EQ(views.Steps(), QStringList({"1. Check PID", "PID: 71870541", "2. Enter Bootloader Mode",
                                        "   ID1: Enter bootloader mode1 - OK", "   ID1: Enter bootloader mode2 - OK",
                                        "3. Processor Select", "   ID:1 Select Processor 2 OK", "4. Bank Select",
                                        "   Bank select: 1", "   This Device Starts address: 0x00000000",
                                        "   ID1: Bank select OK", "5. Programming Data", "   Total Hex Length: 384",
                                        "6. Bank Close", "   PC_CheckSUM - " + sum, "   ID1: INV_CheckSUM - " + sum,
                                        "7. Done", "   ID1: Done - Bank = 1", "8. Internal Procedure",
                                        "Upgrade Finish"}));
  EXPECT_TRUE(views.Texts(Recorder::Kind::Red).isEmpty());
  EXPECT_EQ(views.Texts(Recorder::Kind::Traffic).last(), "Upgrade Finish");
  EXPECT_TRUE(views.events.isEmpty());
  EXPECT_EQ(bench.sim.TcpConnections(1), 1);

  // Two polls in each wait: one pause after the 50 of each.
  EXPECT_EQ(bench.longPauses, std::vector<int>({2000, 5000, 1000, 1000}));
  // Per block (row * 100 + 100) / 6 grid rows, then 100, then the two polls.
  EXPECT_EQ(views.progress, std::vector<int>({33, 50, 83, 100, 50, 100}));
  EXPECT_EQ(views.panels[9], QStringList({"Addr: 0x00000000   Len: 128", "Addr: 0x00000080   Len: 128",
                                          "Addr: 0x00000180   Len: 128"}));
  EXPECT_EQ(views.panels[8], QStringList({"Processing... 50%", "Processing... 66%", "Processing... 100%",
                                          "Processing... 100%", "Processing... 50%", "Processing... 100%"}));

  const sim::BootDevice d = bench.boot.Snapshot(1);
  EXPECT_EQ(d.closedCount, 384u);
  EXPECT_EQ(sim::DeviceChecksum(d), tool.Info.Crc20);
  EXPECT_TRUE(d.done);
  EXPECT_EQ(tool.TotalSent, 384);
  EXPECT_EQ(tool.DevicePid[1], static_cast<std::int32_t>(kProductId));
}

// The product ID reply decides whether the run goes on; the reply's own bus
// ID is not looked at.
TEST(TcpUpgradeCases, ProductIdMustMatchTheImage) {
  struct Case {
    const char* name;
    std::function<void(TcpBench&)> setup;
    QString pidLine;
    bool matches;
  } cases[] = {
      {"another product", [](TcpBench& b) { b.sim.SetProductId(1, 71812748); }, "PID: 71812748", false},
      {"error reply leaves 0", [](TcpBench& b) { b.boot.Configure(1, [](sim::BootDevice& d) { d.errorReply[0x00] = 1; }); },
       "PID: 0", false},
      {"reply from another bus ID",
       [](TcpBench& b) { b.sim.QueueFault(sim::ReplyFault::Garbage(sim::BootReply(7, 0x00, sim::Le32Bytes(kProductId)))); },
       "PID: 71870541", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpBench b(kProductId);
    ASSERT_NO_FATAL_FAILURE(Load(b));
    c.setup(b);
    EXPECT_EQ(b.tool.RunTcpProcedure(), c.matches ? 0 : 1);
    const QStringList steps = b.views.Steps();
    ASSERT_GE(steps.size(), 3);
    EXPECT_EQ(steps[1], c.pidLine);
    if (c.matches) {
      EXPECT_EQ(steps[2], "2. Enter Bootloader Mode");
      EXPECT_EQ(steps.last(), "Upgrade Finish");
    } else {
      EXPECT_EQ(steps.mid(2), QStringList({"PID don't match"}));
      EXPECT_EQ(b.Frames(), QStringList({kPid})) << "nothing after the query";
    }
  }
}

// Each block waits for its acknowledgement; a wrong one is tried again on a
// new connection after a pause, three times at most.
TEST(TcpUpgradeCases, BlockAcknowledgements) {
  struct Case {
    const char* name;
    std::function<void(sim::BootDevice&)> fault;
    int result;
    std::vector<std::uint32_t> blocks;
    int failedTries;
    QString lastLine;
  } cases[] = {
      {"acknowledged with another address once", [](sim::BootDevice& d) { d.nakOnce = {0x80}; }, 0,
       {0, 0x80, 0x80, 0x180}, 1, "Upgrade Finish"},
      {"refused three times", [](sim::BootDevice& d) { d.errorReply[0x20] = 3; }, 1, {0, 0, 0}, 3,
       "5. Programming Data - Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpBench b(kProductId);
    ASSERT_NO_FATAL_FAILURE(Load(b));
    b.boot.Configure(1, c.fault);
    EXPECT_EQ(b.tool.RunTcpProcedure(), c.result);

    EXPECT_EQ(BlockAddresses(b), c.blocks);
    EXPECT_EQ(b.views.Texts(Recorder::Kind::Red), QStringList(QVector<QString>(c.failedTries, "   ID1: Programming Error")));
    EXPECT_EQ(std::count(b.longPauses.begin(), b.longPauses.end(), 3000), c.failedTries);
    EXPECT_EQ(b.sim.TcpConnections(1 + c.failedTries), 1 + c.failedTries) << "a new connection after each failed try";
    EXPECT_EQ(b.views.Steps().last(), c.lastLine);
    const bool closed = b.Frames().contains(kClose);
    EXPECT_EQ(closed, c.result == 0) << "no bank close after failed programming";
  }
}

TEST_F(TcpUpgrade, WrongChecksumEndsAtBankCloseAndFails) {
  Device([](sim::BootDevice& d) { d.checksumDelta = 1; });
  EXPECT_EQ(tool.RunTcpProcedure(), 1);

  const QString inv = QString::asprintf("   ID1: INV_CheckSUM - 0x%04X", (tool.Info.Crc20 + 1) & 0xFFFF);
  const QStringList steps = views.Steps();
  const int close = static_cast<int>(steps.indexOf("6. Bank Close"));
  ASSERT_GE(close, 0);
  QStringList expected{"6. Bank Close"};
  for (int i = 0; i < 3; ++i)
    expected << QString::asprintf("   PC_CheckSUM - 0x%04X", tool.Info.Crc20) << inv
             << "   ID1: Check SUM CRC& Bank Close Error";
  expected << "6. Bank Close - Error";
  EXPECT_EQ(steps.mid(close), expected);
  EXPECT_EQ(views.Texts(Recorder::Kind::Red).size(), 3);
  EXPECT_EQ(bench.Frames().count(kClose), 3);
  EXPECT_FALSE(bench.Frames().contains(kDone));
  EXPECT_FALSE(bench.boot.Snapshot(1).done);
}

// A refused bank select is tried again on a new connection, noted in the
// traffic log; the third refusal ends the run before any poll.
TEST(TcpUpgradeCases, BankSelectRetries) {
  const QStringList reconnect{"Try to connect", "connect OK"};
  struct Case {
    int refusals;
    int result;
    QString lastLine;
  } cases[] = {{2, 0, "Upgrade Finish"}, {3, 1, "4. Bank Select - Error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusals);
    TcpBench b(kProductId);
    ASSERT_NO_FATAL_FAILURE(Load(b));
    b.boot.Configure(1, [&](sim::BootDevice& d) { d.errorReply[0x12] = c.refusals; });
    EXPECT_EQ(b.tool.RunTcpProcedure(), c.result);

    EXPECT_EQ(b.Frames().count(kBank), c.result == 0 ? c.refusals + 1 : c.refusals);
    EXPECT_EQ(b.views.Texts(Recorder::Kind::Red), QStringList(QVector<QString>(c.refusals, "   ID1: Bank select Error")));
    QStringList events;
    for (int i = 0; i < c.refusals; ++i) events << reconnect;
    EXPECT_EQ(b.views.events, events);
    EXPECT_EQ(b.views.Steps().last(), c.lastLine);
    EXPECT_EQ(b.Frames().contains(kPoll), c.result == 0);
  }
}

// After the bank select the device erases the bank while it is polled: the
// run goes on at 100 %, after 100 polls without it, and gives up (without a
// step line) when more than 15 polls fail.
TEST(TcpUpgradeCases, BankSelectWait) {
  const QByteArray wrongReply = sim::BootReply(1, 0x91, sim::Bytes({0}));
  std::vector<int> fifties(100, 50);
  fifties.push_back(100);
  struct Case {
    const char* name;
    std::vector<int> progress;
    QByteArray failure;  // the answer of each failing poll
    int failedPolls;
    int result;
    int polls;  // before the first block, or in all when the run ends in the wait
  } cases[] = {
      {"100 polls without 100 go on", fifties, {}, 0, 0, 100},
      {"15 failed polls are borne", {100}, wrongReply, 15, 0, 16},
      {"the 16th failed poll ends the run", {100}, wrongReply, 16, 1, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpBench b(kProductId);
    ASSERT_NO_FATAL_FAILURE(Load(b));
    b.boot.Configure(1, [&](sim::BootDevice& d) { d.progress = c.progress; });
    // The product ID, modes, processor and bank are answered as they are.
    for (int i = 0; i < 5 && c.failedPolls; ++i) b.sim.QueueFault({});
    for (int i = 0; i < c.failedPolls; ++i) b.sim.QueueFault(sim::ReplyFault::Garbage(c.failure));

    EXPECT_EQ(b.tool.RunTcpProcedure(), c.result);
    const QStringList frames = b.Frames();
    const int bank = static_cast<int>(frames.indexOf(kBank));
    ASSERT_EQ(bank, 4);
    int polls = 0;
    for (int i = bank + 1; i < frames.size() && frames[i] == kPoll; ++i) ++polls;
    EXPECT_EQ(polls, c.polls);
    EXPECT_EQ(b.sim.TcpConnections(1 + c.failedPolls), 1 + c.failedPolls) << "a new connection after each failed poll";
    if (c.result == 0) {
      EXPECT_EQ(b.views.Steps().last(), "Upgrade Finish");
    } else {
      EXPECT_EQ(frames.size(), bank + 1 + polls) << "no block after the wait gave up";
      EXPECT_EQ(b.views.Steps().last(), "   ID1: Bank select OK");
    }
  }
}

// A progress reply must have arrived whole: one cut short before its percent
// is a failed poll, never a percent read from bytes that did not come.
TEST_F(TcpUpgrade, ProgressReplyCutShortIsAFailedPoll) {
  // Every answer up to the done step as it is, then the first final poll's cut short.
  for (int i = 0; i < 11; ++i) bench.sim.QueueFault({});
  bench.sim.QueueFault(sim::ReplyFault::Garbage(sim::BootReply(1, 0x90, sim::Bytes({100}), 1).left(6)));
  ASSERT_EQ(tool.RunTcpProcedure(), 0);

  EXPECT_EQ(bench.Frames().mid(11), QStringList({kPoll, kPoll}));
  EXPECT_EQ(views.progress.back(), 100);
  EXPECT_EQ(std::count(views.progress.begin(), views.progress.end(), 0), 0);
  EXPECT_FALSE(views.panels[8].contains("Processing... 0%"));
  EXPECT_EQ(bench.sim.TcpConnections(2), 2) << "a new connection after the failed poll";
  EXPECT_EQ(views.Steps().last(), "Upgrade Finish");
}

// A module that sends a reply twice, or leaves a piece of a frame behind it:
// whether the extra bytes come after the next request has gone out or wait
// before it, they answer no later request. Every step is asked once and the
// run finishes on its one connection; a reply that comes late, but within
// its time-out, still counts.
TEST(TcpUpgradeCases, RepeatedRepliesAndLeftOversAnswerNoLaterRequest) {
  using sim::ReplyFault;
  const ReplyFault copy = ReplyFault::Repeat(50);
  struct Case {
    const char* name;
    std::vector<std::pair<QString, ReplyFault>> faults;  // request -> what the device does with its reply
    // The tool's long pause of this length (after the step with the fault)
    // lasts until bytes wait on its connection: what the device sent after
    // the reply waits before the next request. 0: no pause waits.
    int settle = 0;
  } cases[] = {
      {"product ID", {{kPid, copy}}},
      {"mode 1", {{kMode1, copy}}},
      {"mode 2, the copy waiting before the next request", {{kMode2, copy}}, 2000},
      {"processor", {{kProcessor, copy}}},
      {"bank select", {{kBank, copy}}},
      {"progress polls", {{kPoll, copy}}},
      {"first block", {{Block(0, 0x80), copy}}},
      {"last block", {{Block(0x180, 0x200), copy}}},
      {"bank close", {{kClose, copy}}},
      {"done", {{kDone, copy}}},
      {"bank close and done", {{kClose, copy}, {kDone, copy}}},
      {"bank close, and done answered late", {{kClose, copy}, {kDone, ReplyFault::Delay(400)}}},
      {"processor, a piece of a frame waiting before the next request",
       {{kProcessor, ReplyFault::Repeat(20, sim::Bytes({0x13, 0x00, 0x7A}))}}, 5000},
  };
  const QStringList once = {kPid, kMode1, kMode2, kProcessor, kBank, kPoll, Block(0, 0x80), Block(0x80, 0x180),
                            Block(0x180, 0x200), kClose, kDone, kPoll};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpBench b(kProductId);
    ASSERT_NO_FATAL_FAILURE(Load(b));
    for (const auto& [request, fault] : c.faults) b.sim.SetRequestFault(sim::Hex(request).chopped(2), fault);
    b.tool.LongPause = [&b, settle = c.settle](int ms) {
      b.longPauses.push_back(ms);
      if (ms == settle) QorClient::WaitReadable(b.link.Client.Sockets[1], 5000);
    };
    EXPECT_EQ(b.tool.RunTcpProcedure(), 0) << b.views.Texts().join('\n').toStdString();

    EXPECT_EQ(b.Frames(), once);
    ExpectFinishedOnOneConnection(b);
  }
}

// A module that adds a few stray bytes after a whole reply, in the same
// piece: they begin no frame that comes, so once a short quiet time has
// passed the reply is taken and they are set aside. Every step is asked
// once, on the run's one connection, and none waits its whole time-out.
TEST(TcpUpgradeCases, StrayBytesAfterAWholeReplyAreSetAside) {
  using sim::ReplyFault;
  const ReplyFault ff = ReplyFault::Repeat(0, sim::Bytes({0xFF}));
  struct Case {
    const char* name;
    QString request;
    ReplyFault fault;
  } cases[] = {
      {"product ID", kPid, ff},
      {"mode 1", kMode1, ff},
      {"processor", kProcessor, ff},
      {"bank select", kBank, ff},
      {"first block", Block(0, 0x80), ff},
      {"last block", Block(0x180, 0x200), ff},
      {"bank close", kClose, ff},
      {"done", kDone, ff},
      {"progress polls", kPoll, ff},
      {"bank close, two bytes", kClose, ReplyFault::Repeat(0, sim::Bytes({0xFF, 0xFF}))},
      {"done, a header of five bytes", kDone, ReplyFault::Repeat(0, sim::Bytes({0xFF, 0xFF, 0x01, 0x00, 0x02}))},
  };
  const QStringList once = {kPid, kMode1, kMode2, kProcessor, kBank, kPoll, Block(0, 0x80), Block(0x80, 0x180),
                            Block(0x180, 0x200), kClose, kDone, kPoll};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpBench b(kProductId);
    ASSERT_NO_FATAL_FAILURE(Load(b));
    b.sim.SetRequestFault(sim::Hex(c.request).chopped(2), c.fault);
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(b.tool.RunTcpProcedure(), 0) << b.views.Texts().join('\n').toStdString();
    EXPECT_LT(took.elapsed(), 5000) << "no step waited its whole time-out";

    EXPECT_EQ(b.Frames(), once);
    EXPECT_EQ(b.views.Steps().mid(1, 1), QStringList({"PID: 71870541"}));
    ExpectFinishedOnOneConnection(b);
  }
}

// A module that adds a stray byte to every reply, in the same piece or a
// moment later: the run ends on the device's own 100 %, each step asked
// once, with the device holding the exact image.
TEST(TcpUpgradeCases, AStrayByteAfterEveryReplyEndsWithTheExactImage) {
  using sim::ReplyFault;
  struct Case {
    const char* name;
    ReplyFault fault;
  } cases[] = {
      {"in the same piece", ReplyFault::Repeat(0, sim::Bytes({0xFF}))},
      {"20 ms later", ReplyFault::Repeat(20, sim::Bytes({0xFF}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpBench b(kProductId);
    ASSERT_NO_FATAL_FAILURE(Load(b));
    b.boot.Configure(1, [](sim::BootDevice& d) { d.progress = {50, 100, 50, 100}; });
    b.sim.SetStandingFault(c.fault);
    ASSERT_EQ(b.tool.RunTcpProcedure(), 0) << b.views.Texts().join('\n').toStdString();

    EXPECT_EQ(b.Frames(), QStringList({kPid, kMode1, kMode2, kProcessor, kBank, kPoll, kPoll, Block(0, 0x80),
                                       Block(0x80, 0x180), Block(0x180, 0x200), kClose, kDone, kPoll, kPoll}));
    EXPECT_EQ(std::vector<int>(b.views.progress.begin() + 4, b.views.progress.end()), std::vector<int>({50, 100}));
    ExpectFinishedOnOneConnection(b);
    const sim::BootDevice d = b.boot.Snapshot(1);
    EXPECT_EQ(d.polls, 4);
    EXPECT_EQ(d.bankCloses, 1);
    const auto img = ImageBytes();
    EXPECT_EQ(sim::MemoryBytes(d, 0, static_cast<int>(img.size())),
              QByteArray(reinterpret_cast<const char*>(img.data()), static_cast<int>(img.size())));
  }
}

// Progress replies from a module that sends frames again, holds them back
// or cuts them in pieces: a reply counts only as the answer to the latest
// poll, the newest whole frame that has come for it, and bytes that begin no
// frame are passed over. The final wait ends only on the device's own 100 %
// answer; every percent shown is the device's answer to that poll.
TEST(TcpUpgradeCases, ProgressRepliesAnswerOnlyTheLatestPoll) {
  using sim::ReplyFault;
  const auto progress = [](int percent) { return sim::BootReply(1, 0x90, sim::Bytes({percent}), 1); };
  const QByteArray old100 = progress(100);  // the bank wait's last answer, sent again
  const auto unsound = [](QByteArray frame) {
    frame[frame.size() - 1] = static_cast<char>(frame[frame.size() - 1] ^ 0x5A);
    return frame;
  };
  QByteArray forged100 = progress(10);  // one byte changed on the module's serial side
  forged100[6] = static_cast<char>(100);
  struct Case {
    const char* name;
    std::vector<int> percents;  // the device's answers to its polls, in turn
    int first;                  // the device's answer the faults start at (1: the product ID's)
    std::vector<ReplyFault> faults;
    int bankPolls, finalPolls;
    std::vector<int> shown;  // the final wait's percents
    int failedPolls = 0;
    // The tool's first pause of 1 s lets the line's time pass until bytes
    // wait on its connection: what the device sent after the reply waits
    // before the next poll.
    bool settle = false;
  } cases[] = {
      {"an old 100 % ahead of the real 30 %", {100, 30, 100}, 12, {ReplyFault::Split({}, 0, old100)}, 1, 2, {30, 100}},
      {"the old 100 % with the first bytes of the 30 %, the rest byte by byte", {100, 30, 100}, 12,
       {ReplyFault::Split({12, 1, 1, 1, 1, 1, 1}, 5, old100)}, 1, 2, {30, 100}},
      {"a slow device: both 300 ms after the poll", {100, 30, 100}, 12, {ReplyFault::Split({0}, 300, old100)}, 1, 2,
       {30, 100}},
      {"two in a row: an old 100 % ahead of the 30 %, then a copy of the 30 % ahead of the 60 %, byte by byte",
       {100, 30, 60, 100}, 12,
       {ReplyFault::Split({}, 0, old100), ReplyFault::Split({10, 1, 1, 1, 1, 1, 1, 1}, 5, progress(30))}, 1, 3,
       {30, 60, 100}},
      {"an old 100 % whole, the device's 30 % 40 ms later", {100, 30, 100}, 12, {ReplyFault::Split({9}, 40, old100)},
       1, 2, {30, 100}},
      {"an old 100 % whole, the device's 30 % in pieces after it", {100, 30, 100}, 12,
       {ReplyFault::Split({9, 4, 3}, 40, old100)}, 1, 2, {30, 100}},
      {"an old 100 % whole before each answer, the bank wait's too", {100, 30, 60, 100}, 6,
       {ReplyFault::Split({9}, 40, old100), {}, {}, {}, {}, {}, ReplyFault::Split({9}, 40, old100),
        ReplyFault::Split({9}, 40, old100), ReplyFault::Split({9}, 40, old100)},
       1, 3, {30, 60, 100}},
      {"the device's 30 % whose CRC is unsound is no answer: the poll is asked again", {100, 30, 100}, 12,
       {ReplyFault::BadCrc()}, 1, 2, {100}, 1},
      {"the device's 10 % with its percent turned to 100, its CRC left: the poll is asked again", {100, 10, 20, 100},
       12, {ReplyFault::Garbage(forged100)}, 1, 3, {20, 100}, 1},
      {"an old 100 % ahead of the device's answer whose CRC is unsound: the poll is asked again", {100, 30, 100}, 12,
       {ReplyFault::Garbage(old100 + unsound(progress(30)))}, 1, 2, {100}, 1},
      {"the device's 100 % followed by a stray byte", {100, 30, 100}, 12,
       {{}, ReplyFault::Repeat(0, sim::Bytes({0xFF}))}, 1, 2, {30, 100}},
      {"an old 100 % ahead of an answer that never completes: a failed poll", {100, 30, 100}, 12,
       {ReplyFault::Garbage(old100 + progress(30).left(6))}, 1, 2, {100}, 1},
      {"a doubled reply in pieces, its tail ahead of the next reply", {50, 100}, 6,
       {ReplyFault::Repeat(60000, progress(50).left(4)), ReplyFault::Ahead(0, progress(50).mid(4))}, 2, 1, {100}, 0,
       true},
      {"a doubled reply in pieces, its tail a moment later", {50, 100}, 6, {ReplyFault::Split({13}, 20, progress(50))},
       2, 1, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpBench b(kProductId);
    ASSERT_NO_FATAL_FAILURE(Load(b));
    b.boot.Configure(1, [&](sim::BootDevice& d) { d.progress = c.percents; });
    for (int i = 1; i < c.first; ++i) b.sim.QueueFault({});
    for (const ReplyFault& f : c.faults) b.sim.QueueFault(f);
    b.tool.LongPause = [&b, settle = c.settle](int ms) mutable {
      b.longPauses.push_back(ms);
      if (ms != 1000 || !std::exchange(settle, false)) return;
      // Again until they come: the device may not have begun its wait yet.
      const int socket = b.link.Client.Sockets[1];
      for (int i = 0; i < 100 && QorClient::WaitReadable(socket, 0) != 0; ++i) {
        sim::PassLineTime(60000);
        QorClient::WaitReadable(socket, 50);
      }
    };
    EXPECT_EQ(b.tool.RunTcpProcedure(), 0) << b.views.Texts().join('\n').toStdString();

    QStringList frames{kPid, kMode1, kMode2, kProcessor, kBank};
    for (int i = 0; i < c.bankPolls; ++i) frames << kPoll;
    frames << Block(0, 0x80) << Block(0x80, 0x180) << Block(0x180, 0x200) << kClose << kDone;
    for (int i = 0; i < c.finalPolls; ++i) frames << kPoll;
    EXPECT_EQ(b.Frames(), frames);
    EXPECT_EQ(b.boot.Snapshot(1).polls, c.bankPolls + c.finalPolls) << "the run ends on the device's own answer";
    ASSERT_GE(b.views.progress.size(), 4u);
    EXPECT_EQ(std::vector<int>(b.views.progress.begin() + 4, b.views.progress.end()), c.shown);
    EXPECT_EQ(b.views.Steps().last(), "Upgrade Finish");
    EXPECT_TRUE(b.views.Texts(Recorder::Kind::Red).isEmpty());
    EXPECT_EQ(b.sim.TcpConnections(1 + c.failedPolls), 1 + c.failedPolls) << "a new connection only after a failed poll";
  }
}

// Nothing to send: refused before the module is even connected, so the bank
// is never erased.
TEST(TcpUpgradeCases, ImageWithNothingToSendIsRefusedBeforeAnyFrame) {
  struct Case {
    const char* name;
    std::function<void(upgradeTool&)> image;
  } cases[] = {
      {"no image loaded", [](upgradeTool&) {}},
      {"a failed load after a good one",
       [](upgradeTool& t) {
         ASSERT_EQ(t.LoadHexData(ImageHex()), 0);
         ASSERT_EQ(t.LoadHexData(":0400000A\r\n"), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpBench b(kProductId);
    c.image(b.tool);
    b.views.Clear();
    EXPECT_EQ(b.tool.RunTcpProcedure(), 1);
    EXPECT_EQ(b.views.Texts(), QStringList({"No Image Data to Program"}));
    EXPECT_EQ(b.views.Texts(Recorder::Kind::Red).size(), 1);
    EXPECT_FALSE(b.tool.Link->Client.HasSocket(1)) << "no connection made";
    EXPECT_TRUE(b.Frames().isEmpty());
  }
}

TEST_F(TcpUpgrade, ModuleThatCannotBeReachedFailsTheRun) {
  qputenv("QORVANE_WIFI_ADDR", "127.0.0.1:no-such-service-name");
  EXPECT_EQ(tool.RunTcpProcedure(), 1);
  EXPECT_EQ(views.Texts(), QStringList({"Error - Could not connect"}));
  EXPECT_TRUE(views.events.isEmpty()) << "a first connection, not a reconnection";
  EXPECT_TRUE(bench.Frames().isEmpty());
}

}  // namespace
