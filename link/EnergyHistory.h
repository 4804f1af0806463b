#pragma once
#include <QString>
#include <functional>

// Where the energy-history transfer shows its progress ("Day: 17"): the main
// window's Label_EnergyDsp unless a test installed another sink.
using EnergyProgressSink = std::function<void(const QString&)>;
void SetEnergyProgressSink(EnergyProgressSink sink);

// Results of the history transfers beyond 0 (done) and 1 (the link failed):
// the inverter gave no valid reply, so the transfer stopped.
inline constexpr int kHistoryNoReply = 2;
// A stop request ended a history read before its next request.
inline constexpr int kHistoryStopped = 3;

// What the window calls the two transfers while they run. A read stops at
// its next request; a write runs to its end, since stopped midway it would
// leave the inverter a history part new and part old, its totals unwritten
// and its marker register open, which the tool cannot tell to be harmless.
inline constexpr const char* kHistoryReadAction = "energy history read";
inline constexpr const char* kHistoryWriteAction = "energy history write";

class TForm_Main;
// Gives the energy-clone buttons back when their command is dropped unrun.
// The buttons post their commands as editor rows.
void BindEnergyHandlers(TForm_Main& f);
// Enables or disables the two energy-clone buttons.
void EnableEnergyButtons(TForm_Main& f, bool read, bool write);
// A stop was asked of the history write that runs: its progress label says
// from now on that it must finish first, and about how long it has left.
void SayHistoryWriteMustFinish(TForm_Main& f);
