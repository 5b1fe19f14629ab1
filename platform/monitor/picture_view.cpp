/*
 * Shows one RGB picture until the user closes it, in an SDL window or on the terminal's alternate
 * screen. Prepare has to succeed before Show: it chooses the place, reports the room in pixels and
 * leaves either window_ set, with SDL video running, or tty_ open with its modes, answers, colours
 * and form stored. Show follows that state and chooses nothing itself. On the terminal, Raw and
 * Restore bracket every stretch of raw input, and the host is told beforehand what a signal would
 * have to undo. SDL and the descriptor are held until the destructor.
 */
#include "platform/monitor/picture_view.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/monitor/sdl_video.h"
#include "platform/monitor/terminal_monitor.h"
#include "platform/screen.h"

namespace platform::monitor {

namespace {

// The alternate screen keeps what the terminal showed before; the cursor comes back.
constexpr std::string_view kEnterScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveScreen = "\x1b[?25h\x1b[?1049l";
// Both loops wake at least this often while idle, so a resized terminal, or an Esc that no further
// bytes follow, is noticed without new input.
constexpr int kPollMs = 50;

bool Closes(std::uint8_t code) {
  return code == key::kEsc || code == 'q' || code == 'Q';
}

}  // namespace

// Prepare sets window_ only once SDL is to stay up, and PrepareTerminal puts tty_ back to -1 after
// closing it, so neither is given back twice.
PictureView::~PictureView() {
  if (window_) SDL_Quit();
  if (tty_ >= 0) close(tty_);
}

bool PictureView::Prepare(int& width, int& height, std::string& reason) {
  const std::optional<MonitorForm> forced = ForcedForm(std::getenv("ORBEL3D_MONITOR"));
  if (!forced || *forced == MonitorForm::kWindow) {
    std::string why;
    if (StartVideo(why)) {
      SDL_Rect usable{};
      if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        reason = SDL_GetError();
        SDL_Quit();
        return false;
      }
      window_ = true;
      width = usable.w;
      height = usable.h;
      return true;
    }
    // A forced form can only be kWindow here: a window asked for by name is not replaced by the
    // terminal.
    if (forced) {
      reason = why;
      return false;
    }
    if (PrepareTerminal(forced, width, height, reason)) return true;
    // Neither place worked, so the caller gets both reasons, the window's first, as in "...; kein
    // Terminal".
    reason = why + "; " + reason;
    return false;
  }
  return PrepareTerminal(forced, width, height, reason);
}

bool PictureView::PrepareTerminal(std::optional<MonitorForm> forced, int& width, int& height,
                                  std::string& reason) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::string_view(term) == "dumb") {
    reason = "kein Terminal mit Farben (TERM)";
    return false;
  }
  // The controlling terminal is opened by name, so the picture and the keys reach it even where
  // standard input or output is redirected.
  tty_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_ < 0 || tcgetattr(tty_, &modes_) != 0) {
    reason = "kein Terminal";
    if (tty_ >= 0) close(tty_);
    tty_ = -1;
    return false;
  }
  colours_ = TerminalColours(host_.TerminfoColours(tty_));
  // Asked even for a forced form: the answers may tell the size of a cell.
  Raw({});
  std::string pending;
  // Raw mode turns ISIG off, so Ctrl-C comes in as a key. It is only noted while the answers are
  // awaited and raised after Restore, when the terminal has its own modes again.
  bool interrupted = false;
  answers_ = AskTerminal(tty_, tty_, pending, [&interrupted](const terminal::DosKey& key) {
    interrupted = interrupted || key.interrupt;
  });
  Restore();
  if (interrupted) std::raise(SIGINT);
  form_ = forced ? *forced : FormFor(answers_);
  const TerminalGeometry g = MeasureTerminal(tty_, answers_, colours_);
  width = g.across * g.cellWidth;
  // The last row is left for the caption: 24 rows of 16 pixels give 23 * 16 = 368. A terminal of a
  // single row still counts as one row of picture.
  height = std::max(1, g.down - 1) * g.cellHeight;
  return true;
}

// The host learns how to undo the change before the change is made, so a signal in between finds
// everything it needs. modes_ itself stays untouched, as Restore sets it again.
void PictureView::Raw(std::string_view restore) {
  host_.SetTerminalRestore(tty_, modes_, restore);
  termios raw = modes_;
  // Without these, Return would arrive as a line feed, Ctrl-S and Ctrl-Q would be swallowed as
  // flow control, and bytes above 127 would lose their top bit.
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON | ISTRIP | INLCR | IGNCR);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(tty_, TCSANOW, &raw);
}

void PictureView::Restore() {
  // What is unread (a late answer, keys typed at the picture) goes neither to the screen
  // nor to the shell.
  tcflush(tty_, TCIFLUSH);
  tcsetattr(tty_, TCSANOW, &modes_);
  // Cleared last: until the modes are back, a signal must still be able to restore them.
  host_.ClearTerminalRestore();
}

bool PictureView::Show(const std::uint8_t* rgb, int width, int height, std::string_view caption,
                       std::string& reason) {
  if (window_) return ShowWindow(rgb, width, height, caption, reason);
  if (tty_ < 0) {
    reason = "kein Monitor vorbereitet";
    return false;
  }
  ShowInTerminal(rgb, width, height, caption);
  return true;
}

bool PictureView::ShowWindow(const std::uint8_t* rgb, int width, int height,
                             std::string_view caption, std::string& reason) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  const std::string title(caption);
  SDL_Window* window =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                       SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;
  if (window != nullptr) {
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer != nullptr) {
    picture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STATIC, width, height);
    // A window made smaller shows the whole picture scaled down, its aspect kept.
    SDL_RenderSetLogicalSize(renderer, width, height);
  }
  // A null picture stands for a failure at any step above, since each step needs the one before.
  // Rows are packed at three bytes a pixel, so a width of 640 makes a pitch of 1920.
  if (picture == nullptr || SDL_UpdateTexture(picture, nullptr, rgb, width * 3) != 0) {
    reason = SDL_GetError();
  } else {
    bool draw = true, open = true;
    while (open) {
      if (draw) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, picture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        draw = false;
      }
      // Polled: SDL's waiting wakes itself through a window that may be gone by then.
      SDL_Event ev;
      if (SDL_PollEvent(&ev) == 0) {
        SDL_Delay(kPollMs);
        continue;
      }
      switch (ev.type) {
        case SDL_QUIT:
          open = false;
          break;
        case SDL_WINDOWEVENT:
          if (ev.window.event == SDL_WINDOWEVENT_CLOSE) open = false;
          draw = true;
          break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
          SDL_UpdateTexture(picture, nullptr, rgb, width * 3);
          draw = true;
          break;
        case SDL_KEYDOWN:
          if ((ev.key.keysym.mod & KMOD_CTRL) != 0 && ev.key.keysym.sym == SDLK_c) {
            std::raise(SIGINT);
          } else if (ev.key.keysym.sym == SDLK_ESCAPE || ev.key.keysym.sym == SDLK_q) {
            open = false;
          }
          break;
        default:
          break;
      }
    }
  }
  if (picture != nullptr) SDL_DestroyTexture(picture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  // Success is read from the reason still being empty, so the caller has to pass it in empty.
  return reason.empty();
}

void PictureView::ShowInTerminal(const std::uint8_t* rgb, int width, int height,
                                 std::string_view caption) {
  Raw(kLeaveScreen);
  std::optional<StillEncoder> encoder;
  TerminalGeometry shown;
  // Starts the picture or lays it out anew: the first call enters the alternate screen, a later
  // one ends the old encoder's output before replacing it. The host gets the new encoder's closing
  // bytes before any of its picture is written, so a signal halfway through still cleans up.
  const auto draw = [&] {
    std::string bytes = encoder ? encoder->End() : std::string(kEnterScreen);
    shown = MeasureTerminal(tty_, answers_, colours_);
    encoder.emplace(form_, shown, width, height);
    host_.SetTerminalRestore(tty_, modes_, encoder->End() + std::string(kLeaveScreen));
    bytes += encoder->Begin(caption);
    bytes += encoder->Picture(rgb);
    WriteAll(tty_, bytes);
  };
  draw();
  std::string pending;
  auto lastInput = std::chrono::steady_clock::now();
  for (bool open = true; open;) {
    pollfd in{tty_, POLLIN, 0};
    if (poll(&in, 1, kPollMs) > 0 && (in.revents & POLLIN) != 0) {
      std::array<char, 256> buffer{};
      const ssize_t n = read(tty_, buffer.data(), buffer.size());
      if (n <= 0) break;  // the terminal is gone
      pending.append(buffer.data(), static_cast<std::size_t>(n));
      lastInput = std::chrono::steady_clock::now();
    } else if ((in.revents & (POLLHUP | POLLERR)) != 0) {
      break;
    }
    // An Esc byte may be the start of a longer key sequence. Once nothing has arrived for
    // kEscapeWait, what is pending is taken as complete.
    const bool final = std::chrono::steady_clock::now() - lastInput >= terminal::kEscapeWait;
    TerminalAnswers late;
    for (const terminal::DosKey& key : TakeInput(pending, final, late)) {
      if (key.interrupt) {
        WriteAll(tty_, encoder->End() + std::string(kLeaveScreen));
        Restore();
        std::raise(SIGINT);
      }
      if (key.count == 1 && Closes(key.codes[0])) open = false;
    }
    // A terminal of another size gets the picture anew, laid out for that size.
    winsize size{};
    // Sizes of zero are ignored, as some terminals do not report theirs. draw measures again and
    // so renews `shown`, against which the next pass compares.
    if (open && ioctl(tty_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
        (size.ws_col != shown.across || size.ws_row != shown.down))
      draw();
  }
  WriteAll(tty_, encoder->End() + std::string(kLeaveScreen));
  Restore();
}

}  // namespace platform::monitor
