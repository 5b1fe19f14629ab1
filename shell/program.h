// Everything the program keeps for one run, owned in one place.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "platform/machine.h"
#include "shell/settings.h"
#include "textui/textscreen.h"

namespace shell {

struct MenuState {
  std::int16_t LeftColumn = 7;
  std::int16_t ItemCount = 7;
  std::int16_t BarWidth = 68;
  std::int16_t Selected = 0;
  std::int16_t TopRow = 8;
};

struct Program {
  explicit Program(platform::Machine& machine) : machine(machine) {}

  platform::Machine& machine;
  Settings settings;
  std::uint8_t LastKey = 0;
  MenuState menu;
  textui::TextScreen text{machine};
  engine::Engine engine{machine, text, settings, LastKey};
};

}  // namespace shell
