#pragma once
#include <QString>

// The starter program folder that the executable carries (resources/home):
// profile/ with the previous-run file, the SuperUser profile with its page
// layouts and their initial copies in SuperUser/Init, the SuperUser-Init
// entry and the Service profile. The build puts the same files next to the
// executable.

// When the program folder is apart from the executable's (QORVANE_HOME, or
// the user's data folder chosen at start) and is missing or empty, copies the
// starter files into it. Returns the line for the event log that says what
// was done, or an empty text when the folder was left alone (the
// executable's, or already holding something: a user's files are never
// touched).
QString FillEmptyProgramFolder();
