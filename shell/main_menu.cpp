#include "shell/main_menu.h"

namespace shell {

// The menu comes with its own change; until then the program ends at once.
void RunMainMenu(Program&) {}

void ToggleInvert(Program& program) {
  Settings& s = program.settings;
  s.InvertDepth = !s.InvertDepth;
  s.InvertText = s.InvertDepth ? "invertiert"_cp : "normal"_cp;
}

}  // namespace shell
