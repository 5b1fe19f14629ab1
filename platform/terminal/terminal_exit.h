// What the window layer needs from the terminal before it gives up.
#pragma once

namespace platform::terminal {

// The graphics layer calls RestoreTerminal() before it prints its own message to stderr
// and ends the program, so the message lands on a sane terminal.
struct TerminalExit {
  virtual void RestoreTerminal() = 0;

 protected:
  ~TerminalExit() = default;
};

}  // namespace platform::terminal
