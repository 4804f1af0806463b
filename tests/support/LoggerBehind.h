#pragma once
// A data logger on the bus that reads ten registers of an inverter, the
// plant's own master polling it as the tool does: its request, and the
// inverter's answer to it, heard with the answer to one of the tool's
// requests: right behind it, or between the tool's request and its answer.
#include <optional>
#include <vector>

#include "sim/SimInverter.h"

namespace sim {

inline QByteArray LoggerRead(int id = 1) { return WithCrc(Bytes({id, 3, 0x03, 0xFF, 0, 10})); }

struct LoggerBehind {
  const char* what;
  // The gaps between the three frames in their order: behind the tool's
  // answer, the logger's request, then its answer; in the other orders the
  // request first.
  int requestMs, answerMs;
  ReplyFault::Order order = ReplyFault::Order::Behind;
  bool aheadOfEcho = false;  // the request even ahead of the tool's own echo
  // `replyMs`: the inverter's answer to the tool comes that late (a slow device).
  ReplyFault Fault(int id = 1, int replyMs = 0) const {
    ReplyFault f = ReplyFault::Behind(requestMs, LoggerRead(id), answerMs, order);
    f.replyMs = replyMs;
    f.aheadOfEcho = aheadOfEcho;
    return f;
  }
};

// A line as its adapter hands the logger over, about a single write's
// answer and about the answer to the read that goes ahead of the write on a
// port whose echo is not known (none: the read is answered alone). Bytes at
// once bring the logger in the same read as the tool's answer (one write),
// an FTDI chip's packets in later pieces.
struct LoggerLine {
  const char* what;
  SimInverter::Adapter adapter;
  LoggerBehind logger;
  std::optional<LoggerBehind> readAhead;
};
// `echo`: the adapters echo, and the logger is heard ahead of the echo too.
inline std::vector<LoggerLine> LoggerLines(bool echo = false) {
  using Order = ReplyFault::Order;
  SimInverter::Adapter atOnce;
  atOnce.echo = echo;
  const SimInverter::Adapter ftdi = SimInverter::Adapter::Ftdi(echo);
  std::vector<LoggerLine> lines = {
      {"bytes at once", atOnce, {"the logger behind the copy", 0, 0}},
      {"FTDI packets", ftdi, {"the logger 14 ms behind the copy, its answer 6 ms later", 14, 6}},
      {"bytes at once", atOnce,
       {"the logger between the write and its copy", 0, 0, Order::Between},
       LoggerBehind{"the logger between the read and its answer, answered first", 0, 0, Order::AnsweredFirst}},
      {"FTDI packets", ftdi,
       {"the logger right behind the write, the copy 1 ms later, its answer 10 ms after that", 1, 10, Order::Between},
       LoggerBehind{"the logger right behind the read, its answer 1 ms later, the read's 5 ms after that", 1, 5,
                    Order::AnsweredFirst}},
      // The copy's wait ends while the logger's answer comes in packets (at
      // 9,600 and at 38,400 bit/s).
      {"FTDI packets", ftdi,
       {"the logger 188 ms behind the copy, its answer 14 ms later, filling the copy's wait", 188, 14}},
  };
  if (echo)
    lines.push_back({"bytes at once", atOnce,
                     {"the logger ahead of the write's echo, answered behind the copy", 0, 0, Order::Between, true}});
  return lines;
}

// The logger where `line` puts it about the single write `write` (without
// its CRC) and the read that goes ahead of it.
inline void PlaceLogger(SimInverter& sim, const QByteArray& write, const LoggerLine& line, int replyMs = 0) {
  const int id = At(write, 0);
  sim.SetRequestFault(write, line.logger.Fault(id, replyMs));
  const QByteArray readAhead = Bytes({id, At(write, 1) == 5 ? 1 : 3, At(write, 2), At(write, 3), 0, 1});
  sim.SetRequestFault(readAhead, line.readAhead ? line.readAhead->Fault(id, replyMs) : ReplyFault{});
}

}  // namespace sim
