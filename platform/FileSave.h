#pragma once
#include <QFileDevice>
#include <QString>

// A file saved whole through a new file beside it (QSaveFile) takes the
// mode, owner and group of the one it replaces (of a link's target)
// exactly. The save file alone gives the mode as the program may use the
// file and the owner of whoever saves, so a privileged user's save would turn
// a read-only file writable and take the user's file away from the user.
// `out` is the open new file; a file that does not exist yet keeps the
// usual mode.
void KeepModeAndOwner(const QString& fileName, QFileDevice& out);
