/*
 * Formats AC and DC measurement words as text with the current inverter's scale factors held on
 * the main form.
 */
#include "monitor/MeasureTexts.h"

#include "app/Myfunc.h"
#include "app/main.h"
#include "monitor/PollFrame.h"
#include "monitor/ScaleWord.h"

QString VoltageText(const TForm_Main& f, uint16_t word, const char* unit) {
  return FormatScaledFloat(word, f.VoltageDiv) + QLatin1String(unit);
}

QString CurrentText(const TForm_Main& f, int raw, int divisor, const char* unit) {
  return FormatScaledInt(raw, divisor, f.SignedValues) + QLatin1String(unit);
}

QString PowerText(const TForm_Main& f, int powerMul, uint16_t word, bool isSigned, const char* unit) {
  // 0xFF9C, signed with SignedValues 1, is -100, and times powerMul 10 gives "-1000 W"; otherwise
  // it is taken as 65436.
  const int value = isSigned && f.SignedValues == 1 ? static_cast<int16_t>(word) : static_cast<int>(word);
  return QString::number(value * powerMul) + QLatin1String(unit);
}

void SetPowerText(const Modbus* link, const QString& name, uint16_t word, bool isSigned, const char* unit) {
  const int powerMul = ReplyPowerMul(link);
  // Does nothing while the factor is not positive or no main form exists.
  if (powerMul > 0 && Form_Main) SetText(name, PowerText(*Form_Main, powerMul, word, isSigned, unit));
}

QString FrequencyText(uint16_t word) { return FormatCenti(word) + QStringLiteral(" Hz"); }
