#pragma once
#include <cstdint>
#include <span>

#include "settings/SettingEditors.h"

class Modbus;

// Grid-support settings: reactive power by mode and its curves, the active
// power limit and the power reductions over frequency and voltage. Each group
// has its read-back poll item and its editor table.
int PollReactivePower(Modbus* link, uint8_t stop);
int PollQUCtrl(Modbus* link, uint8_t stop);
int PollCosPCtrl(Modbus* link, uint8_t stop);
int PollExtendCosphiP(Modbus* link, uint8_t stop);
int PollQofP(Modbus* link, uint8_t stop);
int PollQbyNight(Modbus* link, uint8_t stop);
int PollCosphiOfU(Modbus* link, uint8_t stop);
int PollActivePower(Modbus* link, uint8_t stop);
int PollPFCtrl(Modbus* link, uint8_t stop);
int PollPUFunction(Modbus* link, uint8_t stop);
