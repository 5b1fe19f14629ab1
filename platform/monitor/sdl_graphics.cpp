/*
 * Presents the framebuffer, colours resolved through its palette, in an SDL window or through the
 * terminal monitor, and turns window input into DOS key codes. Open settles which of the two it
 * is; the other calls then go to terminal_ while that is open, else to the window. Window events
 * are handled in Pump alone, which runs from both timed present calls and from PollKey when no key
 * is queued, so the window reacts only as long as the program keeps calling these. Pump fills
 * keys_ and marks lost or resized contents in exposed_; Present draws, clears that mark and
 * remembers the frame's change count.
 */
#include "platform/monitor/sdl_graphics.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/cp437.h"
#include "platform/monitor/sdl_video.h"
#include "platform/screen.h"
#include "platform/terminal/keys/terminal_keys.h"

namespace platform::monitor {

using terminal::Code;
using terminal::DosKey;
using terminal::Extended;

namespace {

// At most about 33 pictures a second through PresentIfDue; PresentNow does not wait for it.
constexpr auto kPresentEvery = std::chrono::milliseconds(30);

// A key pressed in the window as DOS codes; printable keys come as text instead.
DosKey WindowKey(const SDL_Keysym& keysym) {
  const SDL_Keycode sym = keysym.sym;
  // Ctrl with a letter gives its place in the alphabet, Ctrl-A 1 and Ctrl-Z 26, except Ctrl-C,
  // which becomes an interrupt. With Alt held as well it is left alone, as some layouts type
  // characters that way.
  if ((keysym.mod & KMOD_CTRL) != 0 && (keysym.mod & KMOD_ALT) == 0 && sym >= SDLK_a &&
      sym <= SDLK_z) {
    if (sym == SDLK_c) return terminal::Interrupt();
    return Code(static_cast<std::uint8_t>(sym - SDLK_a + 1));
  }
  // Both SDL's key codes and the DOS scan codes run on without a gap from F1 to F10, so F3 is kF1
  // + 2.
  if (sym >= SDLK_F1 && sym <= SDLK_F10)
    return Extended(static_cast<std::uint8_t>(key::kF1 + (sym - SDLK_F1)));
  switch (sym) {
    case SDLK_ESCAPE:
      return Code(key::kEsc);
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Code(key::kReturn);
    case SDLK_BACKSPACE:
      return Code(key::kBackspace);
    case SDLK_HOME:
      return Extended(key::kHome);
    case SDLK_UP:
      return Extended(key::kUp);
    case SDLK_PAGEUP:
      return Extended(key::kPgUp);
    case SDLK_LEFT:
      return Extended(key::kLeft);
    case SDLK_RIGHT:
      return Extended(key::kRight);
    case SDLK_END:
      return Extended(key::kEnd);
    case SDLK_DOWN:
      return Extended(key::kDown);
    case SDLK_PAGEDOWN:
      return Extended(key::kPgDn);
    case SDLK_INSERT:
      return Extended(key::kIns);
    case SDLK_DELETE:
      return Extended(key::kDel);
    default:
      return DosKey{};
  }
}

}  // namespace

SdlPresenter::SdlPresenter(MonitorHost& host) : host_(host), terminal_(host) {}

SdlPresenter::~SdlPresenter() {
  Close();
}

PictureFit FitPicture(int width, int height) {
  PictureFit fit;
  // For the 640x480 picture, a drawable of 1920x1080 has factors 3 and 2; the smaller one wins and
  // gives 1280x960 at (320, 60). Zero means the picture does not fit even once.
  const int scale = std::min(width / kGraphWidth, height / kGraphHeight);
  if (scale >= 1) {
    fit.width = scale * kGraphWidth;
    fit.height = scale * kGraphHeight;
  } else if (std::int64_t{width} * kGraphHeight <= std::int64_t{height} * kGraphWidth) {
    // The width decides; the height to the nearest pixel stays within the drawable.
    fit.width = std::max(1, width);
    // Adding half the divisor rounds to the nearest pixel: 500x480 gives (500 * 480 + 320) / 640 =
    // 375 rows. The products are formed in 64 bits so that large sizes cannot overflow.
    fit.height = std::max(
        1, static_cast<int>((std::int64_t{width} * kGraphHeight + kGraphWidth / 2) / kGraphWidth));
  } else {
    fit.height = std::max(1, height);
    fit.width = std::max(
        1,
        static_cast<int>((std::int64_t{height} * kGraphWidth + kGraphHeight / 2) / kGraphHeight));
  }
  fit.x = std::max(0, (width - fit.width) / 2);
  fit.y = std::max(0, (height - fit.height) / 2);
  return fit;
}

bool SdlPresenter::OpenWindow(std::string& reason) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (!StartVideo(reason)) return false;
  // The largest whole factor the desktop has room for (smaller on a desktop smaller than
  // the picture).
  PictureFit size{0, 0, kGraphWidth, kGraphHeight};
  SDL_Rect usable{};
  // Where the desktop's room is unknown, the window keeps the picture's own size.
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) size = FitPicture(usable.w, usable.h);
  window_ = SDL_CreateWindow("ORBEL-3D", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                             size.width, size.height,
                             SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ != nullptr) {
    // A quarter of the picture's size: smaller, nothing can be made out.
    SDL_SetWindowMinimumSize(window_, kGraphWidth / 4, kGraphHeight / 4);
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_ != nullptr) CreatePicture();
  if (picture_ == nullptr) {
    // Read before CloseWindow, whose SDL calls could replace the message. CloseWindow copes with
    // whatever part of window, renderer and texture exists.
    reason = SDL_GetError();
    CloseWindow();
    return false;
  }
  // Pump takes printable characters from SDL_TEXTINPUT, which needs text input switched on; Close
  // switches it off again.
  SDL_StartTextInput();
  return true;
}

void SdlPresenter::CreatePicture() {
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               kGraphWidth, kGraphHeight);
}

bool SdlPresenter::Open(const Framebuffer& frame, std::string& reason) {
  Close();
  // Close empties the queue only where a window was open, so it is emptied here for the other
  // cases too.
  keys_.clear();
  const std::optional<MonitorForm> forced = ForcedForm(std::getenv("ORBEL3D_MONITOR"));
  if (!forced || *forced == MonitorForm::kWindow) {
    if (OpenWindow(reason)) {
      // Present writes one entry per framebuffer pixel without checking the size, so the buffer
      // must have its full length before the first call.
      argb_.assign(static_cast<std::size_t>(kGraphWidth) * kGraphHeight, 0);
      Present(frame);
      return true;
    }
    if (forced) return false;
  }
  // The text screen is held before the terminal takes the picture, so that the two do not draw
  // over each other; Close releases it once the picture is gone.
  host_.HoldTextScreen();
  terminal_.Open(forced);
  terminal_.PresentNow(frame);
  return true;
}

void SdlPresenter::CloseWindow() {
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  picture_ = nullptr;
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  // All of SDL, so that its D-Bus connection goes too; the next start begins afresh.
  SDL_Quit();
}

void SdlPresenter::Close() {
  if (terminal_.IsOpen()) {
    terminal_.Close();
    host_.ReleaseTextScreen();
  }
  if (window_ == nullptr) return;
  SDL_StopTextInput();
  CloseWindow();
  keys_.clear();
}

void SdlPresenter::Present(const Framebuffer& frame) {
  if (terminal_.IsOpen()) {
    terminal_.PresentNow(frame);
    return;
  }
  if (window_ == nullptr) return;
  // The palette is resolved once per picture, so a changed colour reaches all its pixels without
  // their values changing. The mask below keeps each index within these 16 entries.
  std::array<std::uint32_t, 16> shown{};
  for (std::size_t i = 0; i < shown.size(); ++i)
    shown[i] = 0xFF000000u | DisplayRgb(frame.PaletteValue(static_cast<int>(i)));
  const auto& pixels = frame.Pixels();
  for (std::size_t i = 0; i < pixels.size(); ++i) argb_[i] = shown[pixels[i] & 15];
  if (picture_ != nullptr) SDL_UpdateTexture(picture_, nullptr, argb_.data(), kGraphWidth * 4);
  int width = 0, height = 0;
  // Asked in pixels of the drawable, which on a high-density display can be more than the window's
  // own size.
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const PictureFit fit = FitPicture(width, height);
  const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (picture_ != nullptr) {
    // Whole factors stay sharp; scaled down, neighbouring pixels are blended instead of
    // whole rows and columns dropping out.
    SDL_SetTextureScaleMode(picture_,
                            fit.width < kGraphWidth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_RenderCopy(renderer_, picture_, nullptr, &target);
  }
  SDL_RenderPresent(renderer_);
  shownChanges_ = frame.Changes();
  exposed_ = false;
  lastPresent_ = std::chrono::steady_clock::now();
}

void SdlPresenter::ToggleFullScreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  // Forces a redraw at the new size even though the frame itself has not changed.
  exposed_ = true;
}

void SdlPresenter::PresentIfDue(const Framebuffer& frame) {
  if (terminal_.IsOpen()) {
    terminal_.PresentIfDue(frame);
    return;
  }
  if (window_ == nullptr) return;
  // Runs even when no picture is due, so that keys and the close button are still noticed.
  Pump();
  if (frame.Changes() == shownChanges_ && !exposed_) return;
  // Nothing is lost by returning here: the change count and exposed_ stay as they are, and a later
  // call draws.
  if (std::chrono::steady_clock::now() - lastPresent_ < kPresentEvery) return;
  Present(frame);
}

void SdlPresenter::PresentNow(const Framebuffer& frame) {
  if (terminal_.IsOpen()) {
    terminal_.PresentNow(frame);
    return;
  }
  if (window_ == nullptr) return;
  Pump();
  if (frame.Changes() != shownChanges_ || exposed_) Present(frame);
}

void SdlPresenter::Pump() {
  SDL_Event ev;
  while (SDL_PollEvent(&ev) != 0) {
    switch (ev.type) {
      case SDL_QUIT:
        keys_.push_back(key::kEsc);
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) keys_.push_back(key::kEsc);
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
            ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          exposed_ = true;
        break;
      case SDL_RENDER_TARGETS_RESET:
        exposed_ = true;
        break;
      case SDL_RENDER_DEVICE_RESET:
        // The textures went with the device; the whole picture is uploaded anew anyway.
        CreatePicture();
        exposed_ = true;
        break;
      case SDL_KEYDOWN: {
        // The window's own key: never one of the program's.
        if (ev.key.keysym.sym == SDLK_F11) {
          // A held key repeats, which would switch back and forth.
          if (ev.key.repeat == 0) ToggleFullScreen();
          break;
        }
        const DosKey key = WindowKey(ev.key.keysym);
        if (key.interrupt) {
          host_.RestoreTerminal();
          std::raise(SIGINT);
        }
        // An extended key puts two bytes in the queue, 0 and then its scan code, and PollKey hands
        // them out over two calls.
        for (std::uint8_t i = 0; i < key.count; ++i) keys_.push_back(key.codes[i]);
        break;
      }
      case SDL_TEXTINPUT: {
        const std::string_view text(ev.text.text);
        std::size_t pos = 0;
        while (pos < text.size()) {
          const int code = UnicodeToCp437(DecodeUtf8(text, pos));
          // Control codes are dropped, since such keys already came in through SDL_KEYDOWN.
          if (code >= 32 && code != 127) keys_.push_back(static_cast<std::uint8_t>(code));
        }
        break;
      }
      default:
        break;
    }
  }
}

bool SdlPresenter::PollKey(std::uint8_t& code) {
  if (terminal_.IsOpen()) return terminal_.PollKey(code);
  if (window_ == nullptr) return false;
  // Events are fetched only once the queue is empty; codes leave it in the order they were typed.
  if (keys_.empty()) Pump();
  if (keys_.empty()) return false;
  code = keys_.front();
  keys_.pop_front();
  return true;
}

}  // namespace platform::monitor
