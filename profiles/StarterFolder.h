#pragma once
#include <QString>

// The starter program folder that the executable carries (resources/home):
// profile/ with the previous-run file, the SuperUser profile with its page
// layouts and their initial copies in SuperUser/Init, the SuperUser-Init
// entry and the Service profile. The build puts the same files next to the
// executable.

struct StarterFill {
  // For the traffic log: how many starter files were written; empty when
  // none was missing.
  QString line;
  // For a message box (and the traffic log): the first starter file that
  // could not be written and why, and how many are still missing; the first
  // written but not confirmed on the disk and why, and how many; empty when
  // none failed.
  QString failure;
};

// When the program folder is apart from the executable's (QORVANE_HOME, or
// the user's data folder chosen at start), writes every starter file that is
// missing there, each whole through the save routine, as the build does for
// the executable's folder: a first fill cut short (a full disk, a size limit,
// a kill) is finished at the next start. A file that is there is the user's
// and is never replaced, not even one put there while the fill runs.
// Nothing is done for the executable's folder.
StarterFill FillProgramFolder();
