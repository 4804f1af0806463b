#pragma once
// A data logger on the bus that reads ten registers of an inverter, the
// plant's own master polling it as the tool does: its request, and the
// inverter's answer to it, heard right behind the answer to one of the
// tool's requests.
#include <vector>

#include "sim/SimInverter.h"

namespace sim {

inline QByteArray LoggerRead(int id = 1) { return WithCrc(Bytes({id, 3, 0x03, 0xFF, 0, 10})); }

struct LoggerBehind {
  const char* what;
  int requestMs, answerMs;  // behind the tool's answer, then behind the logger's request
  // `replyMs`: the inverter's answer to the tool comes that late (a slow device).
  ReplyFault Fault(int id = 1, int replyMs = 0) const {
    ReplyFault f = ReplyFault::Behind(requestMs, LoggerRead(id), answerMs);
    f.replyMs = replyMs;
    return f;
  }
};

// A line as its adapter hands the logger over: bytes at once bring it in the
// same read as the tool's answer (one write), an FTDI chip's packets in
// later pieces (its request 14 ms behind, the answer 6 ms after that).
struct LoggerLine {
  const char* what;
  SimInverter::Adapter adapter;
  LoggerBehind logger;
};
inline std::vector<LoggerLine> LoggerLines(bool echo = false) {
  SimInverter::Adapter atOnce;
  atOnce.echo = echo;
  return {{"bytes at once", atOnce, {"the logger in the same read", 0, 0}},
          {"FTDI packets", SimInverter::Adapter::Ftdi(echo), {"the logger 14 ms behind, its answer 6 ms later", 14, 6}}};
}

}  // namespace sim
