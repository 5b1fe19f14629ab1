// An engine on the in-memory machine, in a fresh temporary working directory with the
// three directories the program expects.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "platform/virtual/virtual_machine.h"
#include "shell/settings.h"
#include "support/temp_dir.h"
#include "textui/textscreen.h"

namespace enginetest {

struct Rig {
  Rig() {
    dir.MakeDirs("MUSTER");
    dir.MakeDirs("TIEFE");
    dir.MakeDirs("ORBEL");
  }
  testsupport::TempDir dir;
  platform::virt::VirtualMachine vm;
  textui::TextScreen text{vm.machine};
  engine::Settings settings;
  std::uint8_t lastKey = 0;
  engine::Engine e{vm.machine, text, settings, lastKey};

  std::string Read(const std::string& relative) const {
    std::ifstream in(dir.path() / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// The engine is large (line buffers, file buffers): keep it off the stack.
inline std::unique_ptr<Rig> MakeRig() {
  return std::make_unique<Rig>();
}

}  // namespace enginetest
