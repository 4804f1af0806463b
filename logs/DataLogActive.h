#pragma once
#include <QDateTime>
#include <cstdint>

#include "platform/FileAppend.h"

// 1 while the data log records. Closing the link ends the recording.
extern uint8_t DataLogActive;

// The file the running recording writes, as its header made it: a row goes
// only to that file, never to another put at its name.
extern FileAppend::Identity DataLogFileId;

// When the recording's rows were last put on the disk (its header is, when
// it is made), and whether rows were written since.
extern QDateTime DataLogSyncedAt;
extern bool DataLogRowsUnsynced;
