// The whole machine the program runs on. Backends build one; the program only uses it.
#pragma once

#include "platform/console.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "platform/screen.h"

namespace platform {

struct Machine {
  Screen& screen;
  Keyboard& keyboard;
  Console& console;
  FileSystem& files;
  Graphics& graphics;
};

}  // namespace platform
