#pragma once
#include <memory>

class QObject;
class TForm_Main;

// A long action of the window: an ID scan, a command carried out between two
// polling passes (a configuration dump, a settings upload, a repair record, a
// clock sync, a broadcast, a return to default, an energy-history transfer,
// a write), a data-log start, a firmware load or upgrade, the link's opening.
// It runs on the window's thread, and every wait in it lets the window handle
// its events, so the user can click while it runs.
//
// One at a time, and nothing changes what it works on. While a LongAction
// lives, the user's input to every control that would change its inverter,
// its link, its profile, its file or its image, or start another long action
// (the tree, Scan ID, Open, the profile box, the port and link choosers, the
// firmware picture, Load, Start, the delay, the device grid, the language
// flags and the pictures and buttons that start commands), is turned away
// before the control sees it, so no control shows a pick that was not made;
// a file dropped on the window is turned away too. The refusal is said in
// the status bar: "Busy: " and what runs (the command as it was posted, or
// the action).
//
// The tree is the exception: a double click on an inverter is taken, and
// waits for the action's end, the action keeping its own inverter. The
// tree marks the pick as the next inverter and highlights it, status panel
// 0 names it after the current one, the country box lists the countries of
// its own list, and a command posted after the pick goes to it. When the
// action ends (at the polling loop's next boundary, before any command
// posted after the pick), the pick is carried out; one that can no longer
// be (the link closed, the list changed) is said, and the highlight goes
// back to the current inverter. A double click whose first
// click came during the action and whose second came after its end is a
// pick as well. A click on the tree gives it the keyboard focus, so that the
// keys meant for it reach it (and are turned away there), not the control
// that had the focus. A click turned away elsewhere takes the keys too: the
// focus goes to the window itself (TForm_Main::ParkFocus), so that no
// control shows it or gets a key until the user clicks one, during the
// action and after its end, its end message answered with the mouse or the
// keys; a click on a label, the status bar or a disabled control gives none
// the keys. A message or prompt over the window keeps its own keys. The
// focus never moves to a control the user did not click. What was said of
// the input turned away ("Busy: ") goes when the action has ended, shown
// long enough to be read (TForm_Main::UnsayBusy).
//
// Every road of that input is closed: the keys a box's open list takes
// (its shortcut keys, Return among them), the clicks in it, and a click's
// move of the keyboard focus to a guarded control other than the tree,
// which would run the exit check of the field left. A guarded box's list
// that is open when the action starts is closed.
// The page tabs are turned away as well: a page change may ask for an access
// code, and a prompt open inside the action would hold it.
//
// Close, the window's close button and the action's own stop are never
// turned away: they end it through the one stop request
// (TForm_Main::RequestStop), at its next exchange, and what it would have
// replaced stays as it was. Nothing runs behind a hidden window: the
// window's close leaves the window up until the action has ended, and then
// hides it, saves the window's files and ends the program, so that they hold
// what the action left. Two actions run to their end, the window up, and
// refuse the window's close: a firmware upgrade, which cut short mid-bank can
// leave an inverter without firmware, and an energy-history write, which
// would leave a history part new and part old; a stop is said on the
// upgrade's page or in the write's progress, with about how long it has left.
// The commands whose writes make one setting together (link/Executor.h) run
// whole as well; a stop is said in the status bar, and the window's close
// ends the program at their end. The setting editors stay open
// as well: what they post waits in the mailbox until the action has ended.
// The mailbox holds one command: a post from another editor replaces the one
// that waits, which is said as not written (link/Executor.h), and a stop
// leaves what waits unwritten, and says so, on every link.
//
// Scopes nest: an action that runs another (a load's scan, a command's scan)
// keeps the name of the outermost one.
//
// The handlers that change the current inverter, the link or the profile
// check RunningAction() themselves as well, so that input which reaches them
// on another road (an assistive tool's press, say) changes nothing either.
class LongAction {
 public:
  LongAction(TForm_Main& window, const char* what);
  ~LongAction();
  LongAction(const LongAction&) = delete;
  LongAction& operator=(const LongAction&) = delete;

  // The action that runs (if any) runs to its end whatever is asked: a
  // firmware upgrade, an energy-history write or a command that runs whole.
  // It then says so.
  static bool RunsToItsEnd(TForm_Main& window);
  // The action that runs (if any) refuses the window's close: a firmware
  // upgrade or an energy-history write. It then says so.
  static bool RefusesClose(TForm_Main& window);

 private:
  TForm_Main& window_;
  std::unique_ptr<QObject> gate_;  // the outermost scope's input filter
};

// Whether the window's current inverter may change now: no long action runs,
// or one of those running makes the first listed inverter current as its own
// work (the ID scan, the link's opening).
bool CurrentInverterMayChange(const TForm_Main& window);
