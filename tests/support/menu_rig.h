// A program on the in-memory machine whose keyboard keeps a copy of the screen each time
// the program waits for a key, so a test sees every screen the user saw.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/machine.h"
#include "platform/virtual/virtual_machine.h"
#include "shell/main_menu.h"
#include "shell/program.h"

namespace testsupport {

class RecordingKeyboard : public platform::Keyboard {
 public:
  explicit RecordingKeyboard(platform::virt::VirtualScreen& screen) : screen_(screen) {}

  std::uint8_t ReadKey() override {
    seen.push_back(screen_);
    return script.ReadKey();
  }
  bool KeyPressed() override { return script.KeyPressed(); }

  platform::virt::ScriptedKeyboard script;
  // The screen as it was at each ReadKey, in order.
  std::vector<platform::virt::VirtualScreen> seen;

 private:
  platform::virt::VirtualScreen& screen_;
};

struct MenuRig {
  // normalAttr is the attribute the console finds at start-up.
  explicit MenuRig(std::uint8_t normalAttr = 7) {
    vm.screen.startupAttribute = normalAttr;
    console = std::make_unique<platform::Console>(vm.screen);
    machine = std::make_unique<platform::Machine>(
        platform::Machine{vm.screen, keyboard, *console, vm.files, vm.graphics});
    program = std::make_unique<shell::Program>(*machine);
    program->text.InitTextScreen();
  }

  platform::virt::ScriptedKeyboard& Keys() { return keyboard.script; }
  const std::vector<platform::virt::VirtualScreen>& Seen() const { return keyboard.seen; }
  void Run() { shell::RunMainMenu(*program); }

  platform::virt::VirtualMachine vm;
  RecordingKeyboard keyboard{vm.screen};
  std::unique_ptr<platform::Console> console;
  std::unique_ptr<platform::Machine> machine;
  std::unique_ptr<shell::Program> program;
};

// A map of attributes, one character a cell: '.' for 7, '#' for 112, 'n' for the console's
// normal attribute; each row of the picture is 80 characters long.
inline std::vector<std::string> AttributeMap(const platform::virt::VirtualScreen& screen,
                                             std::uint8_t normal) {
  std::vector<std::string> rows;
  for (int r = 1; r <= platform::kRows; ++r) {
    std::string row;
    for (const std::uint8_t a : screen.RowAttrs(r)) {
      row += a == 112 ? '#' : a == 7 ? '.' : a == normal ? 'n' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

inline std::vector<std::string> ScreenRows(const platform::virt::VirtualScreen& screen) {
  std::vector<std::string> rows;
  for (int r = 1; r <= platform::kRows; ++r) rows.push_back(screen.RowText(r));
  return rows;
}

}  // namespace testsupport
