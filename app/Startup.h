#pragma once
#include <QApplication>

// The application object: an exception that escapes an event handler is
// shown in a message box and the event loop goes on.
class QorvaneApplication : public QApplication {
 public:
  QorvaneApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an escaped exception's text the way the application shows errors.
void ShowException(const char* what);

class TForm_Main;

// Makes the program folder ready (settles where the files are kept; the
// starter files missing from QORVANE_HOME or the user's data folder are
// written) and builds the main window, not yet shown; where the files are and
// what was written is told in the window's event log, and what could not be
// used or written in a message box.
TForm_Main* CreateMainWindow(const QString& executableFolder = QCoreApplication::applicationDirPath());

// Process settings made before anything else: a write past the file-size
// limit (ulimit -f) fails with an error that the save reports, as a full
// disk does, instead of ending the program with SIGXFSZ.
void PrepareProcess();

// Program entry: builds the shared state, creates the main window (which
// may find another instance and end), the message and busy windows, and runs
// the event loop; returns 0. Where no display can be opened it says so on
// standard error, with the way to start headless, and returns 1 before
// anything else is done.
int RunApplication(int argc, char** argv);
