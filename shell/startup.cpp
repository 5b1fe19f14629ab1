/*
 * Checks that each working directory exists, runs the main menu on a prepared text screen, and
 * leaves the console cleared in its normal colours. A missing directory ends the run before the
 * text screen is set up, so its message goes straight to the console. RunInteractive supplies a
 * fresh Program and passes the exit code on.
 */
#include "shell/startup.h"

#include <memory>

#include "platform/i18n.h"
#include "shell/main_menu.h"

namespace shell {

namespace {

struct WorkingDirectory {
  PString name;
  PString fatalMessage;
};

constexpr WorkingDirectory kWorkingDirectories[] = {
    {"MUSTER"_cp, platform::TrNoop("Fataler Fehler: Verzeichnis MUSTER ist nicht vorhanden!"_cp)},
    {"TIEFE"_cp, platform::TrNoop("Fataler Fehler: Verzeichnis TIEFE ist nicht vorhanden!"_cp)},
    {"ORBEL"_cp, platform::TrNoop("Fataler Fehler: Verzeichnis ORBEL ist nicht vorhanden!"_cp)},
};

}  // namespace

int RunProgram(Program& program) {
  platform::Machine& m = program.machine;
  for (const WorkingDirectory& dir : kWorkingDirectories) {
    if (!platform::EntryExists(m.files, dir.name, platform::attr::kDirectory)) {
      m.console.WriteLn(platform::Tr(dir.fatalMessage));
      // Waits for a key, so the message stays readable until the user has answered it.
      program.LastKey = m.keyboard.ReadKey();
      // A missing directory is a failure, and the exit code says so.
      return kExitFailure;
    }
  }
  program.text.InitTextScreen();
  program.menu = MenuState{};
  RunMainMenu(program);
  program.text.SetCursorShape(30, 31);
  m.console.Window(1, 1, platform::kColumns, platform::kRows);
  m.console.TextAttr = m.console.NormAttr();
  m.console.ClrScr();
  return kExitOk;
}

int RunInteractive(platform::Machine& machine) {
  const auto program = std::make_unique<Program>(machine);
  return RunProgram(*program);
}

}  // namespace shell
