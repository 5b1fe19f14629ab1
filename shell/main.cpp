#include "platform/terminal/terminal_machine.h"
#include "shell/command_line.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  if (argc > 1) return shell::RunCommandLine(argc, argv);
  return platform::terminal::RunOnTerminal(&shell::RunInteractive);
}
