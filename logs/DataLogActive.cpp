/*
 * Defines the recording state that the data log's click, timers and stop code share.
 */
#include "logs/DataLogActive.h"

uint8_t DataLogActive = 0;
FileAppend::Identity DataLogFileId;
QDateTime DataLogSyncedAt;
bool DataLogRowsUnsynced = false;
