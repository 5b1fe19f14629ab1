// SDL's video on a real display, for the window of either picture.
#pragma once

#include <string>

namespace platform::monitor {

// Starts SDL's video where a display is there (DISPLAY, WAYLAND_DISPLAY, or the driver the
// user names in SDL_VIDEODRIVER); false with the reason, SDL shut down again.
bool StartVideo(std::string& reason);

}  // namespace platform::monitor
