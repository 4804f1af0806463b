#pragma once
#include <QString>

class Modbus;
class TForm_Main;

// Makes sure ConfigLog/ exists and gives ConfigLog/OnSiteRepair.csv, one
// file for every inverter (the serial number does not enter the name).
QString RepairLogFileName(const QString& serialNumber);

// Stopped: Close or the window's close came during the date read; nothing is
// written.
enum class RepairLogResult { Written, NotOpened, LinkFailed, WriteFailed, Stopped };

// Appends one repair row for the current inverter, the header first when the
// file is new. The installation date is read before anything is written, and
// the row goes out whole or not at all. The file is opened without waiting
// and only as a regular file; on NotOpened and WriteFailed `reason` says why.
RepairLogResult WriteRepairLog(TForm_Main& f, const QString& fileName, Modbus& link, QString* reason = nullptr);

// The record as the command executor runs it, with its closing message.
void RunOnSiteRepair(TForm_Main& f);

// Binds the on-site repair button.
void BindOnSiteRepair(TForm_Main& f);
