#pragma once
#include <QString>
#include <functional>

#include "app/main.h"

class Modbus;

// One setting of an upload file: the line's name, register and 16-bit value.
// A bit-test line's value names one bit and its wanted state (bit 15 the
// state, the highest of bits 0 to 14 the bit).
struct UploadLine {
  QString name;
  int reg = 0;
  uint16_t value = 0;
  bool bitTest = false;
};

enum class UploadLineKind {
  Setting,   // a register and a value to write
  Skipped,   // fewer than three fields, or a register outside 1 to 65,536;
             // the name is the first field, if any
  BadValue,  // a register, but a value no register can hold: not a whole
             // number from -32,768 to 65,535, in decimal or in hexadecimal
             // after "0x", "x" or "$" (read as the number it spells, so
             // "0xFFFFFFFF" is no -1). A bit test's "b" reads as a "0": its
             // value is decimal ("b32772") or "x" hexadecimal ("bx8004");
             // "b$8004" and "b0x8004" are no number. Name and register are
             // filled.
  NoBit,     // a bit test that names no bit: none of bits 0 to 14 set
             // ("b", "b0", "b32768"). Name and register are filled.
};

// What a line of an upload file holds.
UploadLineKind ParseUploadLine(const QString& line, UploadLine& out);

// Whether a register content counts as holding the line's value.
bool RegisterHolds(const UploadLine& line, uint16_t content);

// Writes the file's settings to every inverter of the list where they
// differ, each write read back. Lines whose value no register can hold, and
// bit tests that name no bit, are left out on every inverter and named at the
// end in place of "Done". A file without one line to work says so, naming
// every line it left out, and never "Done".
// Returns 0 when every line was worked through, 1 when the upload stopped
// early (a refused value, a reply that could not be used, a failed link, or
// `stopRequested`, asked before each read and write, saying yes). Shows its
// own messages, except after a stop: then `stopText` gets what was left undone.
int UploadSettingsCsv(Modbus& link, InverterListRec inverters, const QString& fileName,
                      const std::function<bool()>& stopRequested = {}, QString* stopText = nullptr);

// The upload as the command executor runs it: the file chosen, then sent.
void RunSettingsUpload(TForm_Main& f);
