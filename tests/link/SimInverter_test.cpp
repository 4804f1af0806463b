// The simulated inverter itself, where the link tests do not already show it:
// the same device served on loopback TCP, its framing of broken input, and
// its line handing bytes over as a USB adapter does.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "sim/SimInverter.h"
#include "support/QtPrinters.h"

namespace {

using Adapter = sim::SimInverter::Adapter;

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

QByteArray Exchange(int fd, const QByteArray& request) {
  if (send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) != request.size()) return {};
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 300) <= 0) return {};
  char buf[512];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  return n > 0 ? QByteArray(buf, static_cast<int>(n)) : QByteArray();
}

}  // namespace

TEST(SimInverter, ServesTheSameDeviceOnLoopbackTcp) {
  sim::SimInverter sim;
  sim.AddSlave(255);
  sim.SetHolding(255, 60515, 7);
  const int port = sim.ListenTcp();
  ASSERT_GT(port, 0);
  const int a = Connect(port), b = Connect(port);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);

  EXPECT_EQ(sim::HexText(Exchange(a, sim::WithCrc(sim::Hex("FF 03 EC 62 00 01")))),
            sim::HexText(sim::WithCrc(sim::Hex("FF 03 02 00 07"))));
  EXPECT_EQ(sim::HexText(Exchange(b, sim::WithCrc(sim::Hex("FF 06 EC 62 55 AA")))),
            sim::HexText(sim::WithCrc(sim::Hex("FF 06 EC 62 55 AA"))));
  EXPECT_EQ(sim.Holding(255, 60515), 0x55AA);
  EXPECT_EQ(sim.TcpConnections(2), 2);
  const auto frames = sim.Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].line, "tcp");
  EXPECT_TRUE(frames[0].crcOk);
  close(a);
  close(b);
}

TEST(SimInverter, BrokenInputIsRecordedAndNotAnswered) {
  sim::SimInverter sim;
  sim.AddSlave(1);
  const int port = sim.ListenTcp();
  const int fd = Connect(port);
  ASSERT_GE(fd, 0);
  // A frame with a wrong CRC, then a stray byte that never becomes a frame.
  const QByteArray bad = sim::Hex("01 03 00 00 00 01 84 0B");
  EXPECT_TRUE(Exchange(fd, bad).isEmpty());
  EXPECT_TRUE(Exchange(fd, sim::Hex("01")).isEmpty());
  ASSERT_TRUE(sim.WaitForFrames(2, 1000));
  const auto frames = sim.Frames();
  EXPECT_EQ(frames[0].bytes, bad);
  EXPECT_FALSE(frames[0].crcOk);
  EXPECT_EQ(frames[1].protocol, "noise");
  EXPECT_EQ(sim.AnswersSent(), 0);
  // Nobody at ID 2: a sound request goes unanswered too.
  EXPECT_TRUE(Exchange(fd, sim::WithCrc(sim::Hex("02 03 00 00 00 01"))).isEmpty());
  close(fd);
}

namespace {

// The tool's end of the pty, read raw. Its part in the line's time holds the
// time while bytes wait for it, as a tool that reads at once: each write of
// the adapter is read on its own, stamped with the line time it came at.
class RawTool {
 public:
  RawTool(const QString& path, speed_t baud)
      : fd_(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)), time_(fd_) {
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, baud);
    cfsetospeed(&t, baud);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~RawTool() { close(fd_); }
  bool ok() const { return fd_ >= 0; }
  void Send(const QByteArray& bytes) const {
    ASSERT_EQ(write(fd_, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
  }
  struct Read {
    QByteArray bytes;
    LineTimePoint at;
  };
  // Reads until `total` bytes have come (5 s at most).
  std::vector<Read> ReadUntil(qsizetype total) const {
    std::vector<Read> reads;
    qsizetype got = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got < total && std::chrono::steady_clock::now() < giveUp) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const LineTimePoint at = sim::LineNow();  // still the write's time: the bytes wait
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) continue;
      reads.push_back({QByteArray(buf, static_cast<int>(n)), at});
      got += n;
    }
    return reads;
  }

 private:
  int fd_;
  sim::LineMember time_;
};

QByteArray Pattern(int n) {
  QByteArray b;
  for (int i = 0; i < n; ++i) b.append(static_cast<char>(i * 7 + 1));
  return b;
}

// Reading holding registers 1-2 of ID 1, which hold 1234 and 5678 (hex).
const QByteArray kRequest = sim::WithCrc(sim::Hex("01 03 00 00 00 02"));
const QByteArray kReply = sim::WithCrc(sim::Hex("01 03 04 12 34 56 78"));
// What an Ahead fault puts before it: ID 2 with the same shape.
const QByteArray kAhead = sim::WithCrc(sim::Hex("02 03 04 00 00 00 00"));

struct AdapterCase {
  const char* name;
  Adapter adapter;
  speed_t baud = B9600;
  bool shared = false;
  std::optional<sim::ReplyFault> fault;
  QByteArray raw;      // sent unasked first
  bool ask = false;    // then the tool sends kRequest
  QByteArray answer;   // what the device answers it, as the line carries it
  int minReads = 1;
  int maxRead = 0;     // bytes in one read at most (0: any)
  int minGapMs = 0;    // between reads on the line's time, at least...
  int maxGapMs = 0;    // ...and at most (0: any)
};

void PrintTo(const AdapterCase& c, std::ostream* os) { *os << c.name; }

class AdapterLine : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(AdapterLine, HandsOverWhatTheLineCarriedAsTheAdapterDoes) {
  const AdapterCase& c = GetParam();
  sim::SimInverter sim;
  sim.AddSlave(1);
  sim.SetHoldingBlock(1, 1, {0x1234, 0x5678});
  sim.AddSlave(2);
  sim.ShareLine(c.shared);
  if (c.fault) sim.QueueFault(*c.fault);
  RawTool tool(sim.PortPath(), c.baud);
  ASSERT_TRUE(tool.ok());
  sim.SetAdapter(c.adapter);

  const LineTimePoint start = sim::LineNow();
  sim.SendRaw(c.raw);
  if (c.ask) tool.Send(kRequest);
  const QByteArray carried = c.raw + (c.ask && c.adapter.echo ? kRequest : QByteArray()) + c.answer;
  const auto reads = tool.ReadUntil(carried.size());

  QByteArray all;
  for (const auto& r : reads) all += r.bytes;
  EXPECT_EQ(sim::HexText(all), sim::HexText(carried));  // nothing lost, nothing reordered
  EXPECT_GE(static_cast<int>(reads.size()), c.minReads);
  // A packet that is not full waits out the latency.
  if (c.adapter.latencyMs > 0 && !reads.empty() && reads.front().bytes.size() < c.adapter.packetBytes)
    EXPECT_GE(reads.front().at - start, std::chrono::milliseconds(c.adapter.latencyMs));
  // A read is stamped when the tool can read it: the terminal layer delivers
  // the adapter's write a moment after it, and the line's time may run on
  // meanwhile, so a stamp can lie a little after its hand-over and the gap
  // to the next read look that much short.
  constexpr auto kDelivery = std::chrono::milliseconds(1);
  for (size_t i = 0; i < reads.size(); ++i) {
    const auto& r = reads[i];
    if (c.maxRead > 0) EXPECT_LE(r.bytes.size(), c.maxRead) << "read " << i;
    if (c.adapter.minPiece > 0) EXPECT_GE(r.bytes.size(), c.adapter.minPiece) << "read " << i;
    if (i == 0) continue;
    const auto gap = r.at - reads[i - 1].at;
    EXPECT_GE(gap, std::chrono::milliseconds(c.minGapMs) - kDelivery) << "read " << i;
    if (c.maxGapMs > 0) EXPECT_LE(gap, std::chrono::milliseconds(c.maxGapMs)) << "read " << i;
  }
  if (c.ask) EXPECT_EQ(sim.Frames().size(), 1u);  // the echo is not heard as a second request
}

INSTANTIATE_TEST_SUITE_P(
    SimInverter, AdapterLine,
    ::testing::Values(
        // 200 bytes at 115200: 62 come in within the latency, so full packets go.
        AdapterCase{"PacketsOfAtMost62", Adapter::Ftdi(), B115200, false, {}, Pattern(200), false, {}, 4, 62},
        // At 9600 only 16 bytes of 29 come in within the latency; the rest a
        // latency after the first packet.
        AdapterCase{"FrameOf29InTwoPackets", Adapter::Ftdi(), B9600, false, {}, Pattern(29), false, {}, 2, 62, 16, 18},
        AdapterCase{"PiecesOf1To8", Adapter::Pieces(), B9600, false, {}, Pattern(30), true, kReply, 5, 8, 3},
        AdapterCase{"EchoFirst", Adapter::EchoOnly(), B9600, false, {}, {}, true, kReply},
        AdapterCase{"EchoInPacketsOnASharedLine", Adapter::Ftdi(true), B9600, true, sim::ReplyFault::Ahead(5), {}, true,
                    kAhead + kReply, 2, 62, 16},
        AdapterCase{"EchoInPiecesWithARepeat", Adapter::Pieces(true), B9600, false, sim::ReplyFault::Repeat(5), Pattern(3),
                    true, kReply + kReply, 4, 8, 3},
        AdapterCase{"LateReplyInPackets", Adapter::Ftdi(true), B9600, true, sim::ReplyFault::Late(40), Pattern(5), true,
                    kReply, 2, 62, 16}),
    [](const ::testing::TestParamInfo<AdapterCase>& i) { return std::string(i.param.name); });

}  // namespace
