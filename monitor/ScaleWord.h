#pragma once
// The scale word of an inverter (input register 40995, with its phase count
// in 40987): what the tool knows of each inverter's factors, and the window's
// factors of the current one.
#include <cstdint>

class Modbus;
class TForm_Main;

// Keeps what inverter `id`'s scale word says: its power factor, for that
// inverter; when it is the window's current inverter, also the window's other
// factors and phase count, shown in status panel 6.
void KeepScaleWord(TForm_Main& f, int id, int phaseCount, int word);

// Reads the scale word of the inverter the link addresses (nine input
// registers from 40987) and keeps it. 1 when the link failed; otherwise 0.
// `kept`, when given, tells whether this reply was usable and kept.
int ReadScaleWord(TForm_Main& f, bool* kept = nullptr);

// Status panel 6: the current inverter's factors; "P:?" while its power
// factor has not been read.
void ShowScaleFactors(TForm_Main& f);

// The power factor of the inverter whose reply the link holds (ReplyUsable
// takes no reply but the addressed inverter's); 0 while it has not been read
// since that inverter became current: then no power is shown from the reply.
int ReplyPowerMul(const Modbus* link);
