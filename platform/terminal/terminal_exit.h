// What the window layer needs from the terminal: to give up, and to show the picture in
// the terminal itself where no window can open.
#pragma once

namespace platform::terminal {

// The graphics layer calls RestoreTerminal() before it prints its own message to stderr
// and ends the program, so the message lands on a sane terminal.
struct TerminalExit {
  virtual void RestoreTerminal() = 0;
  // The text screen stays unpresented while the picture is in the terminal, and is drawn
  // anew afterwards.
  virtual void HoldTextScreen() = 0;
  virtual void ReleaseTextScreen() = 0;

 protected:
  ~TerminalExit() = default;
};

}  // namespace platform::terminal
