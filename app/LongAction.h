#pragma once
#include <memory>

class QObject;
class TForm_Main;

// A long action of the window: an ID scan, a command carried out between two
// polling passes (a configuration dump, a settings upload, a repair record, a
// clock sync, a broadcast, an energy-history transfer, a write), a data-log
// start, a firmware load or upgrade, the link's opening. It runs on the
// window's thread, and every wait in it lets the window handle its events, so
// the user can click while it runs.
//
// One at a time, and nothing changes what it works on. While a LongAction
// lives, the user's input to every control that would change its inverter,
// its link, its profile, its file or its image, or start another long action
// (the tree, Scan ID, Open, the profile box, the port and link choosers, the
// firmware picture, Load, Start, the delay, the device grid, the language
// flags and the pictures and buttons that start commands), is turned away
// before the control sees it, so no control shows a pick that was not made;
// a file dropped on the window is turned away too. The refusal is silent: the
// action's own busy window, log or progress shows what runs.
//
// Close, the window's close button and the action's own stop are never
// turned away: they end it through the one stop request
// (TForm_Main::RequestStop), at its next exchange, and what it would have
// replaced stays as it was. The window's close waits for that end before it
// saves the window's files and ends the program, so that they hold what the
// action left. A firmware upgrade is the one action that runs to its end:
// cut short mid-bank it can leave an inverter without firmware, so a stop
// is said on its page and the window stays. The setting editors stay open
// as well: what they post waits in the mailbox until the action has ended.
//
// Scopes nest: an action that runs another (a load's scan, a command's scan)
// keeps the name of the outermost one.
class LongAction {
 public:
  LongAction(TForm_Main& window, const char* what);
  ~LongAction();
  LongAction(const LongAction&) = delete;
  LongAction& operator=(const LongAction&) = delete;

  // The action that runs (if any) runs to its end whatever is asked: a
  // firmware upgrade. Its page then says so.
  static bool RunsToItsEnd(TForm_Main& window);

 private:
  TForm_Main& window_;
  std::unique_ptr<QObject> gate_;  // the outermost scope's input filter
};
