#pragma once
// A pseudo-terminal hands back nothing the tool sends: a port on it is told
// that the line does not echo, as its first single writes answered by their
// copy alone would show, so a single write goes out alone and is taken on
// its copy (on a port whose echo is not known a read of the inverter goes
// first, and a lone copy is waited on for a whole reply's time).
#include "link/Rs232.h"

inline void KnownNotToEcho(Tcomm& port) {
  for (int k = 0; k < Tcomm::kNoEchoCopies; ++k) port.SawCopyAlone();
}
