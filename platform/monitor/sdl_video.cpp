#include "platform/monitor/sdl_video.h"

#include <SDL.h>

#include <cstdlib>

namespace platform::monitor {

bool StartVideo(std::string& reason) {
  // The program's own handlers restore the terminal and remove an incomplete file on a
  // signal.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only a window on a display will do; SDL would otherwise settle for drawing off-screen.
  // A driver the user names in SDL_VIDEODRIVER is his choice.
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
    std::string drivers;
    if (std::getenv("DISPLAY") != nullptr) drivers += "x11,";
    if (std::getenv("WAYLAND_DISPLAY") != nullptr) drivers += "wayland,";
    if (drivers.empty()) {
      reason = "keine Anzeige, DISPLAY ist nicht gesetzt";
      return false;
    }
    drivers.pop_back();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    reason = SDL_GetError();
    SDL_Quit();
    return false;
  }
  return true;
}

}  // namespace platform::monitor
