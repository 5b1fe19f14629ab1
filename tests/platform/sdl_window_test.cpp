// The SDL window's own keys, on SDL's dummy video driver: F11 switches full screen and
// never reaches the program, the other keys arrive as DOS codes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/framebuffer.h"
#include "platform/monitor/monitor_presenter.h"
#include "platform/monitor/sdl_graphics.h"

namespace platform::monitor {
namespace {

// A host that does nothing but count HoldTextScreen calls. The count tells whether the presenter
// took over the terminal.
class QuietHost : public MonitorHost {
 public:
  void RestoreTerminal() override {}
  void HoldTextScreen() override { ++held; }
  void ReleaseTextScreen() override {}
  void SetPictureCleanup(std::string_view) override {}
  int TerminfoColours() override { return 256; }
  int held = 0;
};

// Sets a variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_.empty())
      unsetenv(name_);
    else
      setenv(name_, old_.c_str(), 1);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  std::string old_;
};

// Finds the window by trying low ids, which SDL hands out counting up from 1, and comparing
// titles.
SDL_Window* OurWindow() {
  for (Uint32 id = 1; id < 100; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id);
        w != nullptr && SDL_GetWindowTitle(w) == std::string("ORBEL-3D"))
      return w;
  return nullptr;
}

// Sends a press and its release, so a release that produced a code would show up as an extra one.
// SDL copies the event, which lets one variable serve for both.
void PushKey(SDL_Keycode sym, Uint16 mod) {
  SDL_Event ev{};
  ev.type = SDL_KEYDOWN;
  ev.key.state = SDL_PRESSED;
  ev.key.keysym.sym = sym;
  ev.key.keysym.mod = mod;
  SDL_PushEvent(&ev);
  ev.type = SDL_KEYUP;
  ev.key.state = SDL_RELEASED;
  SDL_PushEvent(&ev);
}

// PollKey gives one byte at a time, so a key such as F1 arrives as 0 and then 59. Polling also
// makes the presenter handle the queued events.
std::vector<int> Drain(SdlPresenter& p) {
  std::vector<int> codes;
  std::uint8_t code = 0;
  while (p.PollKey(code)) codes.push_back(code);
  return codes;
}

struct KeyCase {
  SDL_Keycode sym;
  Uint16 mod;
  std::vector<int> codes;
};

TEST(SdlWindow, F11IsTheWindowsOwnKeyAndTheOthersReachTheProgram) {
  // Must be set before the presenter opens, because SDL picks its video driver when video starts.
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  ScopedEnv form("ORBEL3D_MONITOR", nullptr);
  QuietHost host;
  Framebuffer frame;
  frame.Reset();
  SdlPresenter presenter(host);
  std::string reason;
  ASSERT_TRUE(presenter.Open(frame, reason)) << reason;
  ASSERT_FALSE(presenter.ReadsTerminal());
  ASSERT_EQ(host.held, 0) << "the picture went into the terminal, not into a window";
  SDL_Window* window = OurWindow();
  ASSERT_NE(window, nullptr);
  const auto full = [&] { return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0; };
  ASSERT_FALSE(full());

  // Keys with an empty list must leave nothing behind, not even a lone 0. F11 appears twice, the
  // second time with Shift, so the window goes to full screen and back again.
  const std::vector<KeyCase> cases = {
      {SDLK_F11, KMOD_NONE, {}}, {SDLK_F1, KMOD_NONE, {0, 59}},  {SDLK_F10, KMOD_NONE, {0, 68}},
      {SDLK_F12, KMOD_NONE, {}}, {SDLK_ESCAPE, KMOD_NONE, {27}}, {SDLK_UP, KMOD_NONE, {0, 72}},
      {SDLK_a, KMOD_LCTRL, {1}}, {SDLK_F11, KMOD_LSHIFT, {}},    {SDLK_RETURN, KMOD_NONE, {13}},
  };
  bool wantFull = false;
  for (const KeyCase& c : cases) {
    PushKey(c.sym, c.mod);
    EXPECT_EQ(Drain(presenter), c.codes) << SDL_GetKeyName(c.sym);
    if (c.sym == SDLK_F11) wantFull = !wantFull;
    // Looked at only after draining, since the switch happens while events are polled. Checking
    // after the other keys shows that they leave the window alone.
    EXPECT_EQ(full(), wantFull) << "after " << SDL_GetKeyName(c.sym);
  }
  // A held F11 repeats; only the press switches.
  SDL_Event repeat{};
  repeat.type = SDL_KEYDOWN;
  repeat.key.keysym.sym = SDLK_F11;
  // Differs from a fresh press only in this flag, so the flag has to be what stops another switch.
  repeat.key.repeat = 1;
  SDL_PushEvent(&repeat);
  EXPECT_TRUE(Drain(presenter).empty());
  EXPECT_EQ(full(), wantFull);
  presenter.Close();
  EXPECT_FALSE(presenter.IsOpen());
}

}  // namespace
}  // namespace platform::monitor
