#pragma once
// A pseudo-terminal hands back nothing the tool sends: a port on it is told
// that the line does not echo, as its first answered reads would show, so a
// single write goes out alone (on a port whose echo is not known reads of
// the inverter go first).
#include "link/Rs232.h"

inline void KnownNotToEcho(Tcomm& port) {
  for (int k = 0; k < Tcomm::kNoEchoReplies; ++k) port.SawReplyAlone();
}
