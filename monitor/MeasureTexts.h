#pragma once
#include <QString>
#include <cstdint>

class Modbus;
class TForm_Main;

// Value texts of the AC and DC measurement views, with the current
// inverter's scale factors. "Signed" words are two's complement only while
// the inverter reports signed values.

// Voltage word by VoltageDiv, unsigned.
QString VoltageText(const TForm_Main& f, uint16_t word, const char* unit = " V");
// Current word by the given divisor, signed per SignedValues.
QString CurrentText(const TForm_Main& f, int raw, int divisor, const char* unit = " A");
// Power word times the power factor as a decimal integer; signed per
// SignedValues when isSigned.
QString PowerText(const TForm_Main& f, int powerMul, uint16_t word, bool isSigned, const char* unit = " W");
// The power label `name` := PowerText with the power factor of the inverter
// that sent the reply the link holds (ReplyPowerMul); left as it is while
// that inverter's factor has not been read.
void SetPowerText(const Modbus* link, const QString& name, uint16_t word, bool isSigned, const char* unit = " W");
// Frequency word / 100 with two decimals.
QString FrequencyText(uint16_t word);
