// Frames, CRCs and reply checks of the link object, without any port.
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstring>
#include <memory>
#include <vector>

#include "link/Modbus.h"
#include "sim/SimInverter.h"

namespace {

QString TxHex(const Modbus& m, int n) {
  return sim::HexText(QByteArray(reinterpret_cast<const char*>(m.Port.TxBuf), n));
}

void SetReply(Modbus& m, const QByteArray& bytes) {
  std::memset(m.Reply, 0, sizeof m.Reply);
  std::memcpy(m.Reply, bytes.constData(), static_cast<size_t>(bytes.size()));
  m.RxLength = static_cast<int>(bytes.size());
}

// Every ID the link can address, 255 of the Wi-Fi link included, has a slot.
static_assert(sizeof(Modbus::IdPresent) / sizeof(int) == 256);
static_assert(sizeof(Modbus::IdBaudIndex) / sizeof(int) == 256);
static_assert(sizeof(Modbus::IdProductId) / sizeof(int) == 256);
static_assert(sizeof(Modbus::IdNormalMode) / sizeof(int) == 256 && sizeof(Modbus::ScanAux2) / sizeof(int) == 256);

}  // namespace

TEST(ModbusCrc, KnownFrames) {
  const uint8_t read[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(Modbus::Crc16(read, 6), 0x0A84);  // 84 0A on the wire
  const uint8_t stx[] = {0x05, 0x01, 0x02, 0x10, 0x02};
  EXPECT_EQ(Modbus::Crc16StxEtx(&stx[0], &stx[4]), 0x3DE0);
  // A range that is empty or reversed covers the first byte alone.
  EXPECT_EQ(Modbus::Crc16StxEtx(&stx[2], &stx[1]), Modbus::Crc16StxEtx(&stx[2], &stx[2]));
  EXPECT_NE(Modbus::Crc16StxEtx(&stx[2], &stx[2]), 0);
}

TEST(ModbusCrc, ContinuationRoutines) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  const uint16_t whole = Modbus::Crc16(data.data(), 300);
  // Resumed block by block from 0xFFFF it is the CRC of the whole.
  uint16_t r = 0xFFFF;
  for (int at = 0; at < 300; at += 128) {
    const int n = std::min(128, 300 - at);
    r = Modbus::Crc16Continue(&data[at], n, r & 0xFF, r >> 8);
  }
  EXPECT_EQ(r, whole);
  // The word form equals the plain CRC from 0xFFFF ...
  EXPECT_EQ(Modbus::Crc16ContinueWord(data.data(), 300, 0xFFFF), whole);
  // ... but fed back unchanged it seeds each block with the bytes exchanged.
  const uint16_t first = Modbus::Crc16ContinueWord(&data[0], 128, 0xFFFF);
  const uint16_t chained = Modbus::Crc16ContinueWord(&data[128], 128, first);
  const uint16_t swapped = static_cast<uint16_t>((first >> 8) | (first << 8));
  EXPECT_EQ(chained, Modbus::Crc16Continue(&data[128], 128, swapped & 0xFF, swapped >> 8));
  EXPECT_NE(chained, Modbus::Crc16(data.data(), 256));
}

TEST(ModbusFrames, RequestsAsOnTheWire) {
  struct Case {
    int slave;
    uint16_t reg;
    int16_t value;
    uint8_t function;
    const char* frame;
  };
  const Case cases[] = {
      {1, 1, 1, 3, "01 03 00 00 00 01 84 0A"},
      {1, 802, 5, 6, "01 06 03 21 00 05 19 87"},
      {1, 0, 1, 3, nullptr},       // register 0 wraps to FF FF
      {1, 0xEC63, 1, 6, nullptr},  // EC 62 on the wire
      {7, 24576, -256, 5, nullptr},
  };
  for (const Case& c : cases) {
    auto m = std::make_unique<Modbus>();
    m->SlaveId = static_cast<uint8_t>(c.slave);
    EXPECT_EQ(m->Request(c.reg, c.value, c.function), 0);  // no link: nothing sent
    EXPECT_EQ(m->TxLength, 8);
    if (c.frame) EXPECT_EQ(TxHex(*m, 8), c.frame);
    const uint8_t* f = m->Port.TxBuf;
    EXPECT_EQ(f[0], c.slave);
    EXPECT_EQ(f[1], c.function);
    EXPECT_EQ((f[2] << 8) | f[3], static_cast<uint16_t>(c.reg - 1));
    EXPECT_EQ((f[4] << 8) | f[5], static_cast<uint16_t>(c.value));
    EXPECT_EQ(m->Crc16(f, 6), f[6] | (f[7] << 8));
    EXPECT_EQ(m->TxCount, 0);
  }
}

TEST(ModbusFrames, Write32AndOlderLineFrames) {
  auto m = std::make_unique<Modbus>();
  m->SlaveId = 1;
  EXPECT_EQ(m->WriteRegister32(785, 0x12345678), 0);
  EXPECT_EQ(m->TxLength, 13);
  EXPECT_EQ(TxHex(*m, 13), "01 10 03 10 00 02 04 12 34 56 78 9D 67");

  EXPECT_EQ(m->RequestStxEtx(16, 2), 0);
  EXPECT_EQ(m->TxLength, 9);
  EXPECT_EQ(TxHex(*m, 9), "02 05 01 02 10 02 E0 3D 03");
}

TEST(ModbusFrames, RadioPayloadAndCommandText) {
  auto m = std::make_unique<Modbus>();
  m->LinkMode = LinkRadio;
  m->SlaveId = 1;
  m->TxLength = 8;
  m->Request(40963, 1, 4);  // the radio exchange itself is not available: the request fails
  EXPECT_EQ(TxHex(*m, 13), "01 04 A0 02 00 01 35 A4 E9 00 FF 05 42");
  EXPECT_EQ(m->Port.CmdText, "rf tx 0104A0020001" "35A4E900FF0542");
  EXPECT_EQ(m->TxLength, 8);  // left as it was on this link
}

TEST(ModbusFrames, EveryRequestStartsWithAnEmptyReply) {
  auto m = std::make_unique<Modbus>();
  m->SlaveId = 0;  // address 0 is never sent
  SetReply(*m, sim::Hex("01 03 02 00 2A 39 9B"));
  m->ReplyValid = 1;
  m->LinkMode = LinkSerial;  // port closed: address 0 returns before touching it
  EXPECT_EQ(m->Request(1, 1, 3), 0);
  EXPECT_EQ(m->RxLength, 0);
  EXPECT_EQ(m->ReplyValid, 0);
  EXPECT_EQ(m->Reply[0], 0);
  EXPECT_EQ(m->Reply[4], 0);
  EXPECT_EQ(m->TxCount + m->NoReplyCount + m->CrcErrors + m->FailStreak, 0);

  // No link at all: the same.
  m->LinkMode = LinkNone;
  m->SlaveId = 1;
  SetReply(*m, sim::Hex("01 03 02 00 2A 39 9B"));
  m->ReplyValid = 1;
  EXPECT_EQ(m->Request(1, 1, 3), 0);
  EXPECT_EQ(m->RxLength, 0);
  EXPECT_EQ(m->ReplyValid, 0);
  EXPECT_EQ(m->NoReplyCount + m->FailStreak, 0);
}

TEST(ModbusReplyCheck, CrcInTheRequestsFraming) {
  auto m = std::make_unique<Modbus>();
  m->SlaveId = 1;
  m->Request(1, 1, 3);  // an RTU request is in TxBuf

  SetReply(*m, sim::Hex("01 03 02 00 2A 39 9B"));
  EXPECT_TRUE(m->CheckReplyCrc());
  SetReply(*m, sim::Hex("01 03 02 00 2A 39 9C"));
  EXPECT_FALSE(m->CheckReplyCrc());
  // Three bytes are never a reply, even when the last two match a CRC.
  QByteArray three = sim::WithCrc(sim::Bytes({0x01}));
  SetReply(*m, three);
  EXPECT_FALSE(m->CheckReplyCrc());

  // A Modbus reply from address 2 whose CRC ends in 0x03 is a Modbus reply.
  m->SlaveId = 2;
  m->Request(1, 1, 3);
  QByteArray r;
  for (int v = 0; v < 65536; ++v) {
    r = sim::WithCrc(sim::Bytes({0x02, 0x03, 0x02, v >> 8, v & 0xFF}));
    if (static_cast<uint8_t>(r.back()) == 0x03) break;
  }
  ASSERT_EQ(static_cast<uint8_t>(r.back()), 0x03);
  SetReply(*m, r);
  EXPECT_TRUE(m->CheckReplyCrc());

  // After an older-line request the reply is checked as an older-line frame.
  m->SlaveId = 1;
  m->RequestStxEtx(16, 2);
  QByteArray body = sim::Bytes({0x06, 0x01, 0x04, 0x10, 0x02, 0x12, 0x34});
  const uint16_t arc = Modbus::Crc16StxEtx(reinterpret_cast<const uint8_t*>(body.constData()),
                                           reinterpret_cast<const uint8_t*>(body.constData()) + body.size() - 1);
  QByteArray framed = sim::Bytes({0x02}) + body + sim::Bytes({arc & 0xFF, arc >> 8, 0x03});
  SetReply(*m, framed);
  EXPECT_TRUE(m->CheckReplyCrc());
  framed[1] = 0x15;  // not accepted by the inverter: still a sound frame, the views ignore it
  const uint16_t arc2 = Modbus::Crc16StxEtx(reinterpret_cast<const uint8_t*>(framed.constData()) + 1,
                                            reinterpret_cast<const uint8_t*>(framed.constData()) + framed.size() - 4);
  framed[framed.size() - 3] = static_cast<char>(arc2 & 0xFF);
  framed[framed.size() - 2] = static_cast<char>(arc2 >> 8);
  SetReply(*m, framed);
  EXPECT_TRUE(m->CheckReplyCrc());
  SetReply(*m, sim::Hex("01 03 02 00 2A 39 9B"));  // an RTU frame does not answer it
  EXPECT_FALSE(m->CheckReplyCrc());
}

// Fewer bytes than the smallest frame that answers the request are no reply,
// even when the bytes that stand where its CRC would be match.
TEST(ModbusReplyCheck, ShorterThanTheSmallestFrameIsNoReply) {
  // STX, body, CRC-16/ARC of the body, ETX.
  const auto older = [](const QByteArray& body) {
    const auto* b = reinterpret_cast<const uint8_t*>(body.constData());
    const uint16_t arc = Modbus::Crc16StxEtx(b, b + body.size() - 1);
    return sim::Bytes({0x02}) + body + sim::Bytes({arc & 0xFF, arc >> 8, 0x03});
  };
  struct Case {
    bool olderLine;
    QByteArray reply;
    bool valid;
  };
  const Case cases[] = {
      {true, sim::Hex("02 C1 90 03"), false},  // its CRC covers one byte of itself
      {true, older(sim::Bytes({0x06})), false},
      {true, older(sim::Bytes({0x06, 0x01})), false},
      {true, older(sim::Bytes({0x06, 0x01, 0x00})), true},  // status, address and an empty count
      {false, sim::WithCrc(sim::Bytes({0x01, 0x06})), false},
      {false, sim::WithCrc(sim::Bytes({0x01, 0x86, 0x02})), true},  // an exception reply
  };
  for (const Case& c : cases) {
    auto m = std::make_unique<Modbus>();
    m->SlaveId = 1;
    if (c.olderLine)
      m->RequestStxEtx(16, 2);
    else
      m->Request(802, 5, 6);
    SetReply(*m, c.reply);
    EXPECT_EQ(m->CheckReplyCrc(), c.valid) << sim::HexText(c.reply).toStdString();
  }
}

TEST(ModbusReplyCheck, ByteCountAndLengthOfReads) {
  struct Case {
    int count;
    uint8_t function;
    const char* reply;
    bool ok;
  };
  const Case cases[] = {
      {1, 3, "01 03 02 00 2A", true},
      {2, 3, "01 03 02 00 2A", false},           // one word short
      {2, 4, "01 04 04 00 01 00 02", true},
      {2, 4, "01 04 02 00 01 00 02", false},     // count byte disagrees with the length
      {1, 1, "01 01 01 01", true},
      {10, 1, "01 01 02 FF 03", true},           // ten coils fill two bytes
      {10, 1, "01 01 01 FF", false},
      {1, 3, "01 83 02", true},                  // exception replies have their own form
      {5, 6, "01 06 00 00 00 05", true},         // a write's answer names its register and value
      {5, 6, "01 06 03 21 00 05", false},        // another register's write
      {5, 6, "01 06 00 00 00 07", false},        // another value
  };
  for (const Case& c : cases) {
    auto m = std::make_unique<Modbus>();
    m->SlaveId = 1;
    m->Request(1, static_cast<int16_t>(c.count), c.function);
    SetReply(*m, sim::WithCrc(sim::Hex(c.reply)));
    EXPECT_TRUE(m->CheckReplyCrc()) << c.reply;
    EXPECT_EQ(m->CheckReplyShape(), c.ok) << c.reply;
  }
}

TEST(ModbusReplyCheck, ExpectedLengthFromTheRequest) {
  auto m = std::make_unique<Modbus>();
  m->SlaveId = 1;
  struct Case {
    uint8_t function;
    int16_t count;
    int expected;
  };
  for (const Case& c : {Case{3, 1, 7}, Case{4, 60, 125}, Case{1, 1, 6}, Case{1, 9, 7}, Case{5, -256, 8},
                        Case{6, 5, 8}}) {
    m->Request(100, c.count, c.function);
    EXPECT_EQ(m->ExpectedReplyLength(nullptr, 0), c.expected) << int(c.function);
    const uint8_t exception[] = {0x01, static_cast<uint8_t>(c.function | 0x80)};
    EXPECT_EQ(m->ExpectedReplyLength(exception, 2), 5);
  }
  m->WriteRegister32(785, 1);
  EXPECT_EQ(m->ExpectedReplyLength(nullptr, 0), 8);
  m->RequestStxEtx(16, 2);
  const uint8_t head[] = {0x02, 0x06, 0x01, 0x04};
  EXPECT_EQ(m->ExpectedReplyLength(head, 4), 11);
}

TEST(ModbusBuffer, CheckBufferCrc) {
  const QByteArray good = sim::WithCrc(sim::Hex("01 04 02 12 34"));
  EXPECT_TRUE(Modbus::CheckBufferCrc(reinterpret_cast<const uint8_t*>(good.constData()), static_cast<int>(good.size())));
  EXPECT_FALSE(Modbus::CheckBufferCrc(reinterpret_cast<const uint8_t*>(good.constData()), 4));
  const QByteArray three = sim::WithCrc(sim::Bytes({0x07}));
  EXPECT_FALSE(Modbus::CheckBufferCrc(reinterpret_cast<const uint8_t*>(three.constData()), 3));
}

// What the line threw away counts as a late reply of the polled inverter only
// as a whole frame from its address with a sound CRC, wherever it lies.
TEST(ModbusReplyCheck, RepliesFromOneAddressInBytesThrownAway) {
  const QByteArray read = sim::WithCrc(sim::Hex("01 03 02 00 2A"));
  const QByteArray echo = sim::WithCrc(sim::Hex("01 06 03 21 00 05"));
  const QByteArray refused = sim::WithCrc(sim::Hex("01 83 02"));
  const struct {
    const char* what;
    QByteArray bytes;
    int replies;
  } cases[] = {
      {"a read's reply", read, 1},
      {"a write's echo", echo, 1},
      {"an exception", refused, 1},
      {"another address's reply", sim::WithCrc(sim::Hex("07 03 02 00 2A")), 0},
      {"another master's request to it", sim::WithCrc(sim::Hex("01 03 00 10 00 02")), 0},
      {"its address, a bad CRC", read.left(5) + "\x12\x34", 0},
      {"cut short", read.left(6), 0},
      {"after noise and another master's frame", sim::Hex("00 FF 01") + sim::WithCrc(sim::Hex("07 03 00 10 00 02")) + read, 1},
      {"two in a row", read + echo, 2},
      {"nothing", QByteArray(), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Modbus::CountRepliesFrom(reinterpret_cast<const uint8_t*>(c.bytes.constData()), int(c.bytes.size()), 1),
              c.replies)
        << c.what;
}

// One walk sorts what the line carried during an exchange of the read
// 01 03 00 00 00 01: the adapter's echo of the request, the reply, other
// masters' requests and other devices' answers, frames still arriving, noise.
TEST(LineReading, SortsWhatTheLineCarried) {
  const QByteArray request = sim::WithCrc(sim::Hex("01 03 00 00 00 01"));
  const QByteArray reply = sim::WithCrc(sim::Hex("01 03 02 00 2A"));
  const QByteArray answer2 = sim::WithCrc(sim::Hex("02 03 18") + QByteArray(24, '\x11'));  // 29 bytes
  const QByteArray asksPolled = sim::WithCrc(sim::Hex("01 03 10 00 00 01"));
  const QByteArray answersIt = sim::WithCrc(sim::Hex("01 03 02 00 00"));
  const QByteArray diagnostics = sim::WithCrc(sim::Hex("05 08 00 00 12 34"));
  const QByteArray identification = sim::WithCrc(sim::Hex("05 2B 0E 01 00"));
  const QByteArray noise = sim::Hex("FF FE FD FC FB FA F9 F8");
  QByteArray garbled = request;  // the echo, one byte met by another frame
  garbled[3] = char(garbled[3] ^ 0x5A);
  const struct {
    const char* what;
    QByteArray bytes;
    bool echoDue, quiet;
    bool reply, echo, lost, answered, arriving;
    int noise;
    bool echoFirst = false;  // the line is known to echo
    int carried = 0;         // the first bytes were read before the request went out
  } cases[] = {
      {"the reply alone", reply, true, false, true, false, false, false, false, 0},
      {"the echo, then the reply", request + reply, true, false, true, true, false, false, false, 0},
      {"the echo in part", request.left(5), true, false, false, false, false, false, true, 0},
      {"the echo in part, nothing more comes", request.left(5), true, true, false, false, false, false, false, 5},
      {"no echo looked for: the request is another master's, answered", request + reply, false, false, false, false,
       true, true, false, 0},
      {"the echo, another device's answer in part", request + answer2.left(20), true, false, false, true, false, false,
       true, 0},
      {"its rest and the reply", request + answer2 + reply, true, false, true, true, false, false, false, 0},
      {"the part, and nothing more comes", answer2.left(20), true, true, false, false, false, false, false, 20},
      {"a diagnostics frame, then the reply", diagnostics + reply, true, false, true, false, false, false, false, 0},
      {"a device-identification frame, then the reply", identification + reply, true, false, true, false, false, false,
       false, 0},
      {"another master asks the polled inverter", request + asksPolled, true, false, false, true, true, false, false, 0},
      {"and it answers that master", request + asksPolled + answersIt, true, false, false, true, true, true, false, 0},
      {"noise", request + noise, true, false, false, true, false, false, false, 8},
      // Behind an adapter that held them back, frames that came before the
      // request: on a line known to echo they are before its echo.
      {"a line that echoes: another master's exchange with the polled inverter, then the echo and the reply",
       asksPolled + answersIt + request + reply, true, false, true, true, false, false, false, 0, true},
      {"a line not known to echo: the same bytes", asksPolled + answersIt + request + reply, true, false, false, true,
       true, true, false, 0},
      {"a line that echoes: another master asked the polled inverter before the echo, one answer after it",
       asksPolled + request + answersIt, true, false, false, true, true, true, false, 0, true},
      // On a line known to echo, the first bytes of the request's length are
      // the echo's place, even when they met another frame.
      {"a line that echoes: the echo garbled, then the reply", garbled + reply, true, false, true, false, false, false,
       false, 0, true},
      {"a line that echoes: the echo garbled, nothing more", garbled, true, true, false, false, false, false, false, 0,
       true},
      {"a line that echoes: the garbled echo in part", garbled.left(5), true, false, false, false, false, false, true, 0,
       true},
      {"a line not known to echo: the garbled echo is noise", garbled + reply, true, false, true, false, false, false,
       false, 8},
      // A reply where the echo belongs is the reply, its echo lost, only once
      // nothing more has come: one held back from before the request is
      // followed by the echo.
      {"a line that echoes: the reply with no byte before it, more may come", reply, true, false, false, false, false,
       false, true, 0, true},
      {"a line that echoes: the reply with no byte before it, nothing more comes (the echo did not come)", reply, true,
       true, true, false, false, false, false, 0, true},
      {"a line that echoes: an old reply held back, then the echo and the reply", answersIt + request + reply, true,
       false, true, true, false, false, false, 0, true},
      // Bytes read before the request went out are never its reply, nor part of it.
      {"an old reply begun before the request, then the reply", answersIt + reply, true, false, true, false, false,
       false, false, 0, false, 3},
      {"the same behind the echo", answersIt + request + reply, true, false, true, true, false, false, false, 0, true,
       3},
      {"only the old reply", answersIt, true, true, false, false, false, false, false, 0, false, 3},
  };
  for (const auto& c : cases) {
    auto m = std::make_unique<Modbus>();
    std::memcpy(m->Port.TxBuf, request.constData(), size_t(request.size()));
    m->TxLength = int(request.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.constData());
    const Modbus::LineReading r =
        m->ReadLine(bytes, int(c.bytes.size()), {m->Port.TxBuf, m->TxLength, c.echoDue, c.quiet, c.echoFirst, c.carried});
    EXPECT_EQ(r.reply >= 0, c.reply) << c.what;
    if (r.reply >= 0) {
      const Modbus::RunOf& run = r.runs[size_t(r.reply)];
      EXPECT_EQ(c.bytes.mid(run.at, run.length), reply) << c.what;
    }
    EXPECT_EQ(r.echoSeen, c.echo) << c.what;
    EXPECT_EQ(r.lost, c.lost) << c.what;
    EXPECT_EQ(r.answered, c.answered) << c.what;
    EXPECT_EQ(r.arriving, c.arriving) << c.what;
    EXPECT_EQ(r.noise, c.noise) << c.what;
    // Every byte is in one run, in order.
    int at = 0;
    for (const Modbus::RunOf& run : r.runs) {
      EXPECT_EQ(run.at, at) << c.what;
      at += run.length;
    }
    EXPECT_EQ(at, c.bytes.size()) << c.what;
  }
}

// What a settle reads of the bus from the bytes it threw away: another
// master's request awaits its answer; after the answer, or a frame that asks
// nothing, the line is free; a frame in part tells nothing yet.
TEST(LineReading, TheBusAsTheSettleSeesIt) {
  const QByteArray asks2 = sim::WithCrc(sim::Hex("02 03 00 10 00 02"));
  const QByteArray answer2 = sim::WithCrc(sim::Hex("02 03 04 00 01 00 02"));
  const QByteArray identification = sim::WithCrc(sim::Hex("05 2B 0E 01 00"));
  const struct {
    const char* what;
    QByteArray bytes;
    bool awaited, ended;
  } cases[] = {
      {"a request", asks2, true, false},
      {"its answer in part", asks2 + answer2.left(4), false, false},
      {"its answer", asks2 + answer2, false, true},
      {"a frame the framing cannot size, as a request", identification, true, false},
      {"nothing", QByteArray(), false, false},
  };
  for (const auto& c : cases) {
    auto m = std::make_unique<Modbus>();
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.constData());
    const Tcomm::BusState bus = m->ReadLine(bytes, int(c.bytes.size()), {}).Bus();
    EXPECT_EQ(bus.answerAwaited, c.awaited) << c.what;
    EXPECT_EQ(bus.frameEnded, c.ended) << c.what;
  }
}

// An answer handed over in two packets, the first at the end of the bytes an
// exchange threw away and the rest in the next settle, is judged whole: the
// line is free after it, and its device is not taken for one that left the
// request unanswered.
TEST(LineReading, AFrameSplitBetweenTwoReadingsIsJudgedWhole) {
  const QByteArray asks2 = sim::WithCrc(sim::Hex("02 03 00 10 00 02"));
  const QByteArray answer2 = sim::WithCrc(sim::Hex("02 03 04 00 01 00 02"));
  auto m = std::make_unique<Modbus>();
  const Tcomm::BusState first = m->JudgeOtherTraffic(asks2 + answer2.left(4), Tcomm::Traffic::Keep);
  EXPECT_FALSE(first.answerAwaited || first.frameEnded);
  const Tcomm::BusState rest = m->JudgeOtherTraffic(answer2.mid(4), Tcomm::Traffic::Look);
  EXPECT_TRUE(rest.frameEnded);
  EXPECT_FALSE(rest.answerAwaited);
  m->JudgeOtherTraffic(answer2.mid(4), Tcomm::Traffic::Last);
  EXPECT_FALSE(m->OtherTraffic().Silent(2, 3));
  EXPECT_FALSE(m->OtherTraffic().pending);
}
