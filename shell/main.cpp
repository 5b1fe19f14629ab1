#include <cstdio>

#include "cli/command_line.h"
#include "platform/i18n.h"
#include "platform/terminal/terminal_machine.h"
#include "shell/startup.h"

namespace {

// Set when a working directory was missing; its hint waits until the terminal is back.
bool directoryMissing = false;

int Interactive(platform::Machine& machine) {
  const int code = shell::RunInteractive(machine);
  directoryMissing = code == shell::kExitFailure;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  platform::UseLanguageOfEnvironment();
  if (argc > 1) return cli::RunCommandLine(argc, argv);
  const int code = platform::terminal::RunOnTerminal(&Interactive);
  if (directoryMissing) std::fputs(platform::TrUtf8(shell::kInitHint.data()), stderr);
  return code;
}
