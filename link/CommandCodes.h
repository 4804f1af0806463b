#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>

class TForm_Main;

// The command mailbox's vocabulary: what a handler puts into CmdCode of the
// link object to have the executor do it between two polling passes.
// CmdRegister, CmdValue and CmdValue2 carry what each code needs, CmdTarget
// where it goes.
enum CommandCode : int {
  CmdNone = 0,
  CmdWriteCoil = 5,          // coil CmdRegister := CmdValue (1 means ON)
  CmdWriteRegister = 6,      // register CmdRegister := CmdValue
  CmdConstVoltOn = 10,       // constant-voltage operation on
  CmdVoltCaliHigh = 20,      // calibration entries; their device action
  CmdVoltCaliLow = 21,       // comes with the calibration editors
  CmdBroadcastCoil = 25,     // code 5 to every listed inverter
  CmdBroadcastRegister = 26, // code 6 to every listed inverter
  CmdCurrCaliHigh = 30,
  CmdCurrCaliLow = 31,
  CmdBatteryWindow = 36,     // CmdRegister := CmdValue, CmdRegister + 1 := CmdValue2
  CmdEnergyReset = 40,       // energy and runtime reset
  CmdReturnToDefault = 41,
  CmdPowerLimit2500 = 42,
  CmdVoltRedCaliHigh = 50,
  CmdPowerCaliHigh = 60,     // power calibration has codes of its own, so a
  CmdPowerCaliLow = 61,      // calibration entry can never run a reset
  CmdWriteRegisterCurrent = 66, // code 6 to the current inverter alone, even
                                // with Broadcast chosen: its bus ID
  CmdGridUnlock = 166,
  CmdLifeEnergy = 300,       // 32-bit value: CmdValue low word, CmdValue2 high word
  CmdSerialNumber = 311,     // PostedSerialNumber, captured when posted
  CmdSyncClock = 400,
  CmdReadEnergy = 410,
  CmdWriteEnergy = 411,
  CmdDryContactOn = 417,
  CmdDryContactOff = 418,
  CmdConfigDump = 420,
  CmdSettingsUpload = 421,
  CmdOnSiteRepair = 440,
  CmdMaxPowerAll = 595,      // watts (CmdValue low word, CmdValue2 high word) to
                             // CmdRegister of every listed inverter
  CmdMaxPowerOne = 596,      // the same to the one inverter it was posted for,
                             // whose power factor was not read yet at the posting
  CmdScanIds = 600,
  CmdSunSpecMap = 800,
  CmdNativeMap = 801,
};

// Where a command goes, as the technician pointed it when it was posted (the
// click, the Return): to every listed inverter (Broadcast), or to the one
// inverter that was current then (Single). It travels with the command, so
// a choice or a tree pick made while the command waits or runs changes
// only the next one.
struct CommandTarget {
  bool broadcast = false;
  // The current inverter at the posting; 0 when none was (the link's own
  // address is used then).
  uint8_t id = 0;
};

// Who posted a command and what it writes, as the window says it when the
// command is lost (replaced in the mailbox before it ran, or left there by a
// stop) or when a click is turned away while it runs.
// What a post's editor gives back when the post is said not written: the
// target and register the post was for.
using PostLostHook = void (*)(TForm_Main& f, const CommandTarget& target, int reg);

struct PostedBy {
  // The control that posted it (an editor, a picture), or the command's own
  // name; a post from the same editor replaces it without a word.
  QString editor;
  QString text;        // the setting's name and value ("U High Off 250.5")
  QStringList labels;  // the editor's value labels: a post that paints one of them edits the same setting
  int code = 0;        // the code posted
  // For a post that flips bits of a word built on its last value (a relay's
  // event classes), those bits: a later post to the same word of the same
  // inverter that keeps them carries this post's change.
  uint16_t changes = 0;
  // What the post's editor showed of it (the word such bits were flipped
  // in), given back when it is said not written.
  PostLostHook lost = nullptr;
};
