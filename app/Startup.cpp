#include "app/Startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "app/FormWait.h"
#include "app/LogViews.h"
#include "app/MyMessage.h"
#include "app/main.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "profiles/StarterFolder.h"
#include "upgrade/Upgrade.h"

QorvaneApplication::QorvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void ShowException(const char* what) { ShowMessage(QString::fromLocal8Bit(what ? what : "")); }

bool QorvaneApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("");
  }
  return false;
}

TForm_Main* CreateMainWindow(const QString& executableFolder) {
  const SettledFolder settled = SettleProgramFolder(executableFolder);
  // Also for a start from a terminal: where the files went, or why none are kept.
  if (!settled.line.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(settled.line));
  const StarterFill filled = FillProgramFolder();
  auto* main = new TForm_Main;
  for (const QString& line : {settled.line, filled.line, filled.failure})
    if (!line.isEmpty()) AppendTrafficLog(main->EventLog(), line);
  // A folder the user named that is not used, and starter files missing
  // (profiles not offered, the scan's inverters not remembered), at every
  // start until mended.
  if (settled.refused) ShowMessage(settled.line);
  if (!filled.failure.isEmpty()) ShowMessage(filled.failure);
  return main;
}

void PrepareProcess() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {
// Where no window can be opened, one line says why and how to start the tool
// headless, in place of Qt's abort, whose advice (reinstalling) points the
// wrong way.
void SayNoDisplay(const char* program, const QByteArray& why) {
  std::fprintf(stderr,
               "Qorvane cannot open its window: %s. Without a display, start it as: xvfb-run -a %s (package xvfb)\n",
               why.constData(), program);
}

// Qt honours -platform on the command line besides QT_QPA_PLATFORM; a chosen
// platform (offscreen, vnc, ...) may need no display at all.
bool PlatformChosen(int argc, char** argv) {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "-platform") || !std::strcmp(argv[i], "--platform")) return true;
  return false;
}

// While the application object opens the display: Qt's fatal message after
// it said it could not connect to the display named (a stale DISPLAY) is
// said in the tool's own line. Any other fatal message (a platform plugin
// that cannot load, say) is Qt's to tell: the tool does not guess its cause.
const char* startingProgram = nullptr;
QtMessageHandler qtMessages = nullptr;
bool displayRefused = false;
void WatchDisplayOpen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg || !displayRefused) {
    if (text.contains(QLatin1String("could not connect to display"), Qt::CaseInsensitive)) displayRefused = true;
    return qtMessages(type, context, text);
  }
  const auto named = [](const char* name) {
    return qEnvironmentVariableIsEmpty(name) ? name + QByteArray(" not set") : name + ("=\"" + qgetenv(name) + '"');
  };
  SayNoDisplay(startingProgram, "no display answers (" + named("DISPLAY") + ", " + named("WAYLAND_DISPLAY") + ')');
  std::_Exit(1);
}
}  // namespace

int RunApplication(int argc, char** argv) {
  PrepareProcess();
  const char* program = argc > 0 && argv[0][0] ? argv[0] : "qorvane";
  if (!PlatformChosen(argc, argv) && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    SayNoDisplay(program, "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return 1;
  }
  startingProgram = program;
  qtMessages = qInstallMessageHandler(WatchDisplayOpen);
  QorvaneApplication app(argc, argv);
  qInstallMessageHandler(qtMessages);
  try {
    static upgradeTool upgrader;  // lives until the program ends
    Upgrader = &upgrader;

    TForm_Main* main = CreateMainWindow();
    const bool otherInstance = main->FormCreate();
    if (otherInstance) {
      // The running copy has been asked to come to the front; a start from a
      // terminal, or one whose first copy has no window left, still learns why
      // nothing opened.
      std::fprintf(stderr, "%s is already running.\n", qPrintable(main->windowTitle()));
    } else {
      main->showMaximized();  // runs the show handler
    }
    Form_Message = new TForm_Message(main);
    Form_wait = new TForm_wait(main);
    if (!otherInstance) app.exec();
    delete main;
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("");
  }
  return 0;
}
