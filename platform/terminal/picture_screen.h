// The command line's picture on the monitor, through the monitor module's viewer; a signal
// while the picture is in the terminal gives the terminal back before the process ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/monitor/picture_viewer.h"

namespace platform::terminal {

class PictureScreen {
 public:
  PictureScreen();
  ~PictureScreen();
  PictureScreen(const PictureScreen&) = delete;
  PictureScreen& operator=(const PictureScreen&) = delete;

  // Loads the module and asks it how many pixels the monitor has room for; false with
  // the reason where the module is missing or nothing can show a picture.
  bool Prepare(int& width, int& height, std::string& reason);
  // Shows the picture until it is closed; false with the reason.
  bool Show(const std::uint8_t* rgb, int width, int height, std::string_view caption,
            std::string& reason);

 private:
  class Host;
  std::unique_ptr<Host> host_;
  std::unique_ptr<monitor::PictureViewer> viewer_;
};

}  // namespace platform::terminal
