#include "platform/terminal/terminal_machine.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  (void)argv;
  if (argc > 1) return 2;
  return platform::terminal::RunOnTerminal(&shell::RunInteractive);
}
