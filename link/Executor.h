#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link/CommandCodes.h"

class Modbus;
class TForm_Main;
struct InverterListRec;

// How many entries of a list a command walks: its count, held to what the
// table holds and never below 0. Every walker over the targets of a command
// (the executor, the clock, the dump, the upload) uses this one clamp.
int CommandTargetCount(const InverterListRec& list);

// The one sweep over a command's targets: each listed inverter made current
// at its own speed and `work` done with its ID; then the inverter that was
// current before, at its scanned speed. `work` returns false to end the
// sweep at once, without that return (Failed). A stop request (Close, the
// window's close) ends it before the next inverter, with the return
// (Stopped).
enum class SweepEnd { Through, Stopped, Failed };
SweepEnd SweepListed(TForm_Main& f, const std::function<bool(int id)>& work);

// The one reading of where a command posted now goes: the Single or
// Broadcast choice and the window's current inverter. Taken once, at the
// click or the Return; an editor whose value depends on the target takes
// the same reading as the command it posts.
CommandTarget ChosenTarget(const TForm_Main& f);

// Puts one command with its target into the link's one-slot mailbox
// (overwriting what waits there); the polling loop hands it to the executor
// between two passes. A command that waited there is said as not written
// ("Not written: ", what it wrote and the inverter it was for in the status
// bar, "Not written" on its value labels), unless the new post corrects it:
// it writes the same register of the same place (the same inverter, Single
// or Broadcast alike) and comes from the same editor, or writes the same
// word with the bits the waiting post flipped (PostedBy::changes), and
// replaces it without a word. The
// second form reads the target now, and names the post by its command.
void PostCommand(TForm_Main& f, const CommandTarget& target, int code, int reg, int value, int value2, PostedBy by);
void PostCommand(TForm_Main& f, int code, int reg = 0, int value = 0, int value2 = 0);

// Says that an input posted nothing, and why: "Not written: ", what it would
// have written, the inverter it was for, and the reason in brackets.
void SayNotPosted(TForm_Main& f, const PostedBy& by, const CommandTarget& target, const QString& why);

// Empties the mailbox: a command that will not run (the polling ends, a scan
// or a profile makes another inverter current) is said as not written.
void DropWaitingCommand(TForm_Main& f);

// The executor's fixed pauses are plain sleeps (no event processing), but
// for Return to Default's pauses between its resets: the window handles its
// events there (DelayMs), and a stop asked there ends the command before its
// next step. Tests may record them instead of waiting; nullptr restores real
// waiting.
void SetExecutorSleep(std::function<void(int ms)> sleep);

// Output relay 1's mode as the dry-contact test ON read it, for its OFF;
// nothing until an ON has read it, and again once the OFF restored it.
extern std::optional<uint16_t> SavedRelayMode;

// The 13 characters of the serial number, taken from the edit when command
// 311 was posted: the edit may change before the command runs.
extern std::string PostedSerialNumber;

// What the window calls the commands that run whole while they run. Their
// writes make one setting together: stopped midway, Power Limit 2.5K would
// leave the inverter a model designation in part, the serial-number write
// half a serial number without its storing marker, the others a pair of
// words or a relay switched without its test. A stop (Close, the window's
// close) is answered that they must finish first; the window's close then
// waits for their end (app/LongAction.h).
inline constexpr const char* kPowerLimitAction = "power limit";
inline constexpr const char* kSerialNumberAction = "serial-number write";
inline constexpr const char* kWholeCommands[] = {
    kPowerLimitAction, kSerialNumberAction, "energy reset",     "grid unlock",
    "life-energy write", "battery-window write", "constant-voltage switch", "dry-contact test"};
