/*
 * Turns an inverter's scale word into factors and keeps them on the main window. ReadScaleWord
 * reads nine input registers and passes word 0 as the phase count and word 8 as the scale word to
 * KeepScaleWord. KeepScaleWord stores the power factor for any valid id, but the other factors
 * only for the current inverter, and then refreshes status panel 6.
 */
#include "monitor/ScaleWord.h"

#include <QString>

#include "app/main.h"
#include "link/FunctionCodes.h"
#include "link/Modbus.h"
#include "monitor/PollFrame.h"

void KeepScaleWord(TForm_Main& f, int id, int phaseCount, int word) {
  int dcDiv = 0, powerMul = 0, energyMul = 0, acDiv = 0, voltageDiv = 0;
  DecodeScaleWord(word, &phaseCount, &dcDiv, &powerMul, &energyMul, &acDiv, &voltageDiv);
  // Ids outside the table are decoded, but nothing is stored.
  if (id < 0 || id >= Modbus::kIdCount) return;
  f.InverterPowerMul[id] = powerMul;
  if (id != f.CurrentInverter()) return;
  f.PhaseCount = phaseCount;
  f.DcCurrentDiv = dcDiv;
  f.EnergyMul = energyMul;
  f.AcCurrentDiv = acDiv;
  f.VoltageDiv = voltageDiv;
  ShowScaleFactors(f);
}

int ReadScaleWord(TForm_Main& f, bool* kept) {
  Modbus& link = f.Link;
  if (kept) *kept = false;
  // A link failure returns 1; an unusable reply returns 0 with kept left false.
  if (link.Request(40987, 9, kReadInput)) return 1;
  if (!ReplyUsable(&link, kReadInput)) return 0;
  KeepScaleWord(f, link.SlaveId, ReplyWord(&link, 0), ReplyWord(&link, 8));
  if (kept) *kept = true;
  return 0;
}

void ShowScaleFactors(TForm_Main& f) {
  // A write lost or a click turned away, said there, is not wiped by the
  // factors of the same inverter read again in the next pass.
  if (f.KeepsSaid()) return;
  const int powerMul = f.PowerMulOf(f.CurrentInverter());
  f.SetStatus(6, QStringLiteral("Idc:") + QString::number(f.DcCurrentDiv) + QStringLiteral(" ; P:") +
                     (powerMul > 0 ? QString::number(powerMul) : QStringLiteral("?")) + QStringLiteral(" ; E:") +
                     QString::number(f.EnergyMul) + QStringLiteral(" ; Iac:") + QString::number(f.AcCurrentDiv) +
                     QStringLiteral(" ; V:") + QString::number(f.VoltageDiv));
}

int ReplyPowerMul(const Modbus* link) { return Form_Main ? Form_Main->PowerMulOf(link->SlaveId) : 0; }
