/*
 * Shows video memory through curses and turns terminal input into DOS key codes. The program
 * writes cells into memory_; Present compares them with shown_ and draws the differences, and the
 * keyboard calls it whenever the program asks for a key. Input arrives through curses once the
 * text screen is active and through plain reads before that; both paths gather bytes in bytes_,
 * decode them and queue the codes in codes_. The file-level variables mirror what is needed to
 * restore the terminal, so that a signal handler can do it without touching the screen object or
 * curses.
 */
#include "platform/terminal/terminal_screen.h"

#include <curses.h>
#include <poll.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/cp437.h"
#include "platform/i18n.h"
#include "platform/terminal/terminal_cells.h"

namespace platform::terminal {

namespace {

// State a signal handler reads; written only outside handlers.
termios g_savedModes{};
volatile std::sig_atomic_t g_haveSavedModes = 0;
volatile std::sig_atomic_t g_fullScreen = 0;
// Fixed arrays, because a signal handler may neither allocate nor read a string that is being
// changed.
std::array<char, 512> g_reset{};
std::size_t g_resetLength = 0;
std::array<char, 64> g_cleanup{};
volatile std::sig_atomic_t g_cleanupLength = 0;

constexpr auto kPresentInterval = std::chrono::milliseconds(30);
constexpr int kEscapeWaitMs = static_cast<int>(kEscapeWait.count());

// A terminfo string without its padding marks, or empty.
std::string Capability(const char* name) {
  const char* s = tigetstr(name);
  std::string out;
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return out;
  for (; *s != '\0'; ++s) {
    // A padding mark such as $<5> is skipped up to its '>', and the loop's own step then passes
    // the '>'.
    if (s[0] == '$' && s[1] == '<') {
      while (*s != '\0' && *s != '>') ++s;
      if (*s == '\0') break;
      continue;
    }
    out += *s;
  }
  return out;
}

void WriteAll(const char* data, std::size_t length) {
  while (length > 0) {
    // write may accept only part of the data, so the loop goes on with the rest.
    const ssize_t n = write(STDOUT_FILENO, data, length);
    if (n <= 0) return;  // the terminal is gone; nothing more to do
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void SaveTerminalModes() {
  if (tcgetattr(STDIN_FILENO, &g_savedModes) == 0) g_haveSavedModes = 1;
}

void SetPictureCleanup(std::string_view bytes) {
  // The length is zero while the bytes change and is set last, so a signal in between sends no
  // half-written sequence.
  g_cleanupLength = 0;
  const std::size_t n = std::min(bytes.size(), g_cleanup.size());
  std::copy_n(bytes.begin(), n, g_cleanup.begin());
  g_cleanupLength = static_cast<std::sig_atomic_t>(n);
}

void RestoreTerminalAfterSignal() {
  // Same order as End: the picture goes first, then full-screen mode, then the terminal modes.
  if (g_cleanupLength > 0) WriteAll(g_cleanup.data(), static_cast<std::size_t>(g_cleanupLength));
  if (g_fullScreen) WriteAll(g_reset.data(), g_resetLength);
  if (g_haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedModes);
}

TerminalScreen::TerminalScreen(int colours, bool utf8) : colours_(colours), utf8_(utf8) {
  for (std::size_t i = 0; i < memory_.size(); i += 2) {
    memory_[i] = ' ';
    memory_[i + 1] = 7;
  }
}

TerminalScreen::~TerminalScreen() {
  End();
}

void TerminalScreen::EgaInformation(std::uint8_t& colourState, std::uint8_t& switches) {
  colourState = 0;  // a VGA in colour mode answers
  switches = 9;
}

void TerminalScreen::SetCursorType(std::uint8_t start, std::uint8_t /*end*/) {
  if (start >= 32) {
    cursorVisibility_ = 0;
  } else if (start == 0) {
    cursorVisibility_ = 2;
  } else {
    cursorVisibility_ = 1;
  }
}

void TerminalScreen::SetCursorPosition(int column, int row) {
  // A position outside the screen is ignored and the last valid one stays, so the wmove in Present
  // remains in range.
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  cursorColumn_ = column;
  cursorRow_ = row;
}

void TerminalScreen::BeginTextScreen() {
  if (active_) return;
  // Pushes out earlier console lines before curses takes the terminal, or they could land inside
  // the full screen.
  std::fflush(stdout);
  // newterm reports failure with a null pointer, where initscr would end the program with its own
  // message.
  SCREEN* s = newterm(nullptr, stdout, stdin);
  if (s == nullptr) {
    End();
    std::fputs(TrUtf8("Das Terminal kann nicht als Bildschirm benutzt werden (TERM prüfen).\n"),
               stderr);
    std::exit(1);
  }
  screen_ = s;
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  set_escdelay(kEscapeWaitMs);
  if (colours_ >= 8 && has_colors()) {
    start_color();
  } else {
    colours_ = 0;  // curses does not manage colours here after all: monochrome looks
  }

  // What endwin would send, ready for a signal handler.
  const std::string reset =
      Capability("sgr0") + Capability("cnorm") + Capability("rmkx") + Capability("rmcup");
  g_resetLength = std::min(reset.size(), g_reset.size());
  std::copy_n(reset.begin(), g_resetLength, g_reset.begin());
  clear_ = Capability("clear");

  active_ = true;
  // Set only after g_reset is filled, since the handler sends that buffer as soon as it sees this
  // flag.
  g_fullScreen = 1;
  redrawAll_ = true;
  tooSmall_ = false;
  // No real visibility is -1, so the next ShowCursor is certain to send the cursor state.
  shownVisibility_ = -1;
  erase();
  Present();
}

void TerminalScreen::Teletype(std::string_view cp437) {
  if (active_) return;
  std::string out;
  out.reserve(cp437.size() + 8);
  for (const char c : cp437) {
    const auto b = static_cast<std::uint8_t>(c);
    // Carriage return, line feed, backspace and bell keep their effect; other bytes are shown as
    // characters. Code 0x84 goes out as the two UTF-8 bytes of ä, or as '?' without UTF-8.
    if (b == 13 || b == 10 || b == 8 || b == 7) {
      out += c;
    } else {
      AppendUtf8(CellCharacter(b, utf8_), out);
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

// Allocates colour pairs on first use and remembers them. Foreground 11 on background 4 has slot 4
// * 16 + 11 = 75, and the highest slot is 7 * 16 + 15 = 127. A result of 0 means no pair could be
// had, and DrawCell then falls back to the monochrome look.
short TerminalScreen::PairFor(int foreground, int background) {
  const auto slot = static_cast<std::size_t>(background * 16 + foreground);
  if (pairs_[slot] != 0) return pairs_[slot];
  if (nextPair_ >= COLOR_PAIRS || foreground >= COLORS) return 0;
  init_pair(nextPair_, static_cast<short>(foreground), static_cast<short>(background));
  pairs_[slot] = nextPair_;
  return nextPair_++;
}

void TerminalScreen::DrawCell(int column, int row, std::uint8_t ch, std::uint8_t attr) {
  wchar_t text[2] = {static_cast<wchar_t>(CellCharacter(ch, utf8_)), L'\0'};
  if (wcwidth(text[0]) != 1) text[0] = L'?';  // keeps the grid where a font lacks a cell
  attr_t look = A_NORMAL;
  short pair = 0;
  if (colours_ >= 8) {
    const CellColours c = AnsiColours(attr, colours_);
    pair = PairFor(c.foreground, c.background);
    if (c.bold) look |= A_BOLD;
  }
  if (pair == 0) {  // monochrome, or out of colour pairs
    const MonoLook m = MonoAttributes(attr);
    if (m.bold) look |= A_BOLD;
    if (m.reverse) look |= A_REVERSE;
  }
  cchar_t cell;
  setcchar(&cell, text, look, pair, nullptr);
  mvwadd_wch(stdscr, row, column, &cell);  // the bottom-right cell reports ERR but is drawn
}

void TerminalScreen::ShowCursor(int visibility) {
  if (visibility == shownVisibility_) return;
  curs_set(visibility);
  shownVisibility_ = visibility;
}

void TerminalScreen::Present() {
  if (!active_ || held_) return;
  lastPresent_ = std::chrono::steady_clock::now();
  if (LINES < kRows || COLS < kColumns) {
    // The notice is drawn again only when the size differs from the one it names, not at each key
    // poll.
    if (!tooSmall_ || tooSmallColumns_ != COLS || tooSmallLines_ != LINES) {
      erase();
      const std::string notice =
          std::string(utf8_ ? "Das Terminal muss mindestens 80x25 Zeichen groß sein"
                            : "Das Terminal muss mindestens 80x25 Zeichen gross sein") +
          " (jetzt " + std::to_string(COLS) + "x" + std::to_string(LINES) + ").";
      mvwaddstr(stdscr, 0, 0, notice.c_str());
      ShowCursor(0);
      wrefresh(stdscr);
      tooSmall_ = true;
      tooSmallColumns_ = COLS;
      tooSmallLines_ = LINES;
    }
    // The notice has overwritten the cells, so shown_ no longer describes the terminal.
    redrawAll_ = true;
    return;
  }
  if (tooSmall_) {
    erase();
    tooSmall_ = false;
    redrawAll_ = true;
  }
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      // Two bytes a cell, character then attribute: zero-based row 1, column 2 lies at (80 + 2) *
      // 2 = 164.
      const std::size_t at = static_cast<std::size_t>((r * kColumns + c) * 2);
      if (!redrawAll_ && memory_[at] == shown_[at] && memory_[at + 1] == shown_[at + 1]) continue;
      DrawCell(c, r, memory_[at], memory_[at + 1]);
    }
  }
  shown_ = memory_;
  redrawAll_ = false;
  // Drawing moves the curses cursor, so it is placed last; curses counts from 0, the program from
  // 1.
  wmove(stdscr, cursorRow_ - 1, cursorColumn_ - 1);
  ShowCursor(cursorVisibility_);
  wrefresh(stdscr);
}

void TerminalScreen::PresentThrottled() {
  if (!active_) return;
  if (std::chrono::steady_clock::now() - lastPresent_ < kPresentInterval) return;
  Present();
}

void TerminalScreen::Resized() {
  if (!active_ || held_) return;
  erase();
  clearok(stdscr, TRUE);
  // Makes Present write the notice afresh if the new size is still too small, as erase has just
  // removed it.
  tooSmall_ = false;
  redrawAll_ = true;
  Present();
}

void TerminalScreen::Hold() {
  // Without a text screen nothing is held, and the matching Release returns at once.
  if (active_) held_ = true;
}

void TerminalScreen::Release() {
  if (!held_) return;
  held_ = false;
  // The picture left the terminal's attributes and cursor in a state curses does not
  // know: it starts from plain attributes, a cleared screen and a cursor state it sent.
  vidattr(A_NORMAL);
  // curs_set sends nothing when the state it remembers is asked for again. Switching to a
  // different one first, 1 to 0 or 0 to 1, makes sure that the terminal really receives the state
  // Present sets next.
  if (shownVisibility_ >= 0) curs_set(shownVisibility_ == 0 ? 1 : 0);
  shownVisibility_ = -1;
  clearok(curscr, TRUE);
  redrawAll_ = true;
  Present();
}

bool TerminalScreen::Blank() const {
  // Looks at the characters only: a screen of coloured blanks still counts as blank.
  for (std::size_t i = 0; i < memory_.size(); i += 2) {
    const std::uint8_t c = memory_[i];
    if (c != 0 && c != ' ' && c != 0xFF) return false;
  }
  return true;
}

void TerminalScreen::End() {
  if (g_cleanupLength > 0) {
    // WriteAll bypasses stdio, so buffered output has to go out first to keep its place.
    std::fflush(stdout);
    WriteAll(g_cleanup.data(), static_cast<std::size_t>(g_cleanupLength));
    g_cleanupLength = 0;
  }
  held_ = false;
  if (active_) {
    endwin();
    delscreen(static_cast<SCREEN*>(screen_));
    screen_ = nullptr;
    active_ = false;
    // Cleared after endwin, so a signal arriving during it still sends the reset sequences.
    g_fullScreen = 0;
  }
  std::fflush(stdout);
  if (g_haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedModes);
}

void TerminalScreen::Finish() {
  // Must be read before End, which clears active_.
  const bool wasActive = active_;
  Present();
  const bool blank = Blank();
  End();
  if (wasActive && blank) {
    WriteAll(clear_.data(), clear_.size());
  }
}

// ---------------------------------------------------------------------------

void TerminalKeyboard::Take(const DosKey& key) {
  if (key.interrupt) {
    // Ctrl-C in raw mode is only a byte; it ends the program as SIGINT does.
    std::raise(SIGINT);
    return;
  }
  for (std::uint8_t i = 0; i < key.count; ++i) codes_.push_back(key.codes[i]);
}

void TerminalKeyboard::DecodePending(bool final) {
  while (!bytes_.empty()) {
    DosKey key;
    // A result of 0 means the bytes do not make a key yet; they stay in bytes_ for the next round.
    const std::size_t used = DecodeKeyBytes(bytes_, final, key);
    if (used == 0) return;
    bytes_.erase(0, used);
    Take(key);
  }
}

void TerminalKeyboard::FetchCurses(int waitMs) {
  wtimeout(stdscr, waitMs);
  wint_t ch = 0;
  int r = wget_wch(stdscr, &ch);
  while (r != ERR) {
    if (r == KEY_CODE_YES) {
      // Characters that came before a function key or a resize are decoded first, which keeps the
      // keys in typing order.
      DecodePending(true);
      if (ch == KEY_RESIZE) {
        screen_.Resized();
      } else {
        Take(CursesKey(static_cast<int>(ch)));
      }
    } else {
      AppendUtf8(static_cast<char32_t>(ch), bytes_);
    }
    // Only the first read waits; the following ones just drain what is already there.
    wtimeout(stdscr, 0);
    r = wget_wch(stdscr, &ch);
  }
  DecodePending(true);
}

void TerminalKeyboard::EnterRaw() {
  if (raw_ || !g_haveSavedModes) return;
  // Starts from the saved modes rather than the current ones, so LeaveRaw can simply put those
  // back.
  termios modes = g_savedModes;
  cfmakeraw(&modes);
  modes.c_oflag = g_savedModes.c_oflag;  // output keeps its line ends
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0) raw_ = true;
}

void TerminalKeyboard::LeaveRaw() {
  if (!raw_) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_savedModes);
  raw_ = false;
}

void TerminalKeyboard::FetchRaw(int waitMs) {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  int wait = waitMs;
  for (;;) {
    if (poll(&in, 1, wait) <= 0) break;
    std::array<char, 64> buffer{};
    const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n <= 0) break;
    bytes_.append(buffer.data(), static_cast<std::size_t>(n));
    // The rest of an escape sequence or a UTF-8 character follows at once.
    DosKey probe;
    if (DecodeKeyBytes(bytes_, false, probe) != 0) break;
    // Input that is still incomplete gets one short wait for more. If nothing comes, the loop ends
    // and DecodePending(true) treats the bytes as final, as for a lone Esc.
    wait = kEscapeWaitMs;
  }
  DecodePending(true);
}

void TerminalKeyboard::Fetch(int waitMs) {
  if (window_ != nullptr && window_->WindowOpen()) {
    std::uint8_t code = 0;
    while (window_->PollKey(code)) codes_.push_back(code);
    window_->PresentIfDue();
    if (!codes_.empty()) waitMs = 0;
    if (window_->ReadsTerminal()) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      // Waits for input without reading it: the bytes belong to PollKey, and reading them here
      // would take them away from it.
      if (waitMs > 0) poll(&in, 1, waitMs);
      while (window_->PollKey(code)) codes_.push_back(code);
      return;
    }
  }
  if (screen_.TextScreenActive()) {
    FetchCurses(waitMs);
  } else {
    FetchRaw(waitMs);
  }
}

namespace {
bool InputGone() {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  // poll reports these conditions even though only POLLIN was requested.
  return poll(&in, 1, 0) > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
}  // namespace

std::uint8_t TerminalKeyboard::ReadKey() {
  screen_.Present();
  if (!screen_.TextScreenActive()) EnterRaw();
  // Short waits while the window is open, so its keys and drawing are not held up.
  if (window_ != nullptr && window_->WindowOpen()) window_->PresentNow();
  while (codes_.empty()) {
    Fetch(window_ != nullptr && window_->WindowOpen() ? 10 : 200);
    // A terminal that has gone delivers no more keys: end as on a hangup, not in a spin.
    if (codes_.empty() && InputGone()) raise(SIGHUP);
  }
  // Back to line mode before the program prints anything or runs on.
  LeaveRaw();
  // When one key queued several codes, later calls return the rest without waiting.
  const std::uint8_t code = codes_.front();
  codes_.pop_front();
  return code;
}

bool TerminalKeyboard::KeyPressed() {
  screen_.PresentThrottled();
  if (!codes_.empty()) return true;
  // In line mode a key would stay unseen until Return is pressed, so raw mode is switched on for
  // this one look, and switched off only if it was switched on here.
  const bool raw = !screen_.TextScreenActive() && !raw_;
  if (raw) EnterRaw();
  Fetch(0);
  if (raw) LeaveRaw();
  return !codes_.empty();
}

}  // namespace platform::terminal
