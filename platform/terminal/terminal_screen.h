// The terminal as the machine's screen and keyboard. Before the text screen is prepared
// the terminal is left in its normal line mode: console output goes out as ordinary
// lines and a key is read in raw mode for just that read. BeginTextScreen() starts
// curses full screen; from then on video memory is presented whenever keys are read.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/screen.h"
#include "platform/terminal/keys/terminal_keys.h"

namespace platform::terminal {

class TerminalScreen : public Screen {
 public:
  // `colours`: the number of colours the terminal has (below 8: monochrome).
  TerminalScreen(int colours, bool utf8);
  ~TerminalScreen() override;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  VideoMemory& Memory() override { return memory_; }
  std::uint8_t StartupMode() const override { return colours_ >= 8 ? 3 : 7; }
  std::uint8_t StartupAttribute() const override { return 7; }
  void EgaInformation(std::uint8_t& colourState, std::uint8_t& switches) override;
  void SetCursorType(std::uint8_t start, std::uint8_t end) override;
  void SetCursorPosition(int column, int row) override;
  void BeginTextScreen() override;
  bool TextScreenActive() const override { return active_; }
  void Teletype(std::string_view cp437) override;
  void Present() override;

  // Presents unless that was done in the last 30 ms (polling during long work).
  void PresentThrottled();
  // The terminal changed its size: everything is drawn anew.
  void Resized();
  // While the monitor picture is shown in the terminal, video memory is not presented;
  // afterwards every cell is drawn anew over a cleared screen.
  void Hold();
  void Release();
  // Leaves full-screen mode and puts the terminal's modes back; safe to call twice.
  void End();
  // The normal end: presents the last screen, leaves full-screen mode, and leaves the
  // terminal cleared with the cursor top left when the program's last screen was empty.
  void Finish();
  // True when every cell of video memory is blank.
  bool Blank() const;
  bool Utf8() const { return utf8_; }

 private:
  void DrawCell(int column, int row, std::uint8_t ch, std::uint8_t attr);
  short PairFor(int foreground, int background);
  void ShowCursor(int visibility);

  VideoMemory memory_{};
  VideoMemory shown_{};  // what the terminal shows, valid when !redrawAll_
  int colours_;
  bool utf8_;
  bool active_ = false;
  bool redrawAll_ = true;
  bool tooSmall_ = false;
  int tooSmallColumns_ = 0, tooSmallLines_ = 0;  // the size the notice names
  bool held_ = false;
  int cursorColumn_ = 1, cursorRow_ = 1;
  int cursorVisibility_ = 1;  // curs_set: 0 hidden, 1 normal, 2 block
  int shownVisibility_ = -1;
  std::array<short, 128> pairs_{};  // (background * 16 + foreground) -> colour pair, 0 none
  short nextPair_ = 1;
  void* screen_ = nullptr;  // the curses SCREEN
  std::string clear_;       // the terminal's clear-screen sequence
  std::chrono::steady_clock::time_point lastPresent_{};
};

// Where keys come from besides the terminal: the graphics window while it is open.
// Polled while the program waits for keys, so the window is also kept drawn.
class WindowKeys {
 public:
  virtual bool WindowOpen() = 0;
  virtual bool PollKey(std::uint8_t& code) = 0;
  virtual void PresentIfDue() = 0;
  // Shows what was drawn now: the run is about to wait.
  virtual void PresentNow() = 0;
  // True while the window is the terminal itself: its keys are then read by PollKey alone.
  virtual bool ReadsTerminal() { return false; }

 protected:
  ~WindowKeys() = default;
};

class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(TerminalScreen& screen) : screen_(screen) {}
  void SetWindowKeys(WindowKeys* window) { window_ = window; }

  std::uint8_t ReadKey() override;
  bool KeyPressed() override;

 private:
  // Collects what has arrived; waits up to `waitMs` for the first input.
  void Fetch(int waitMs);
  void FetchCurses(int waitMs);
  void FetchRaw(int waitMs);
  void DecodePending(bool final);
  void Take(const DosKey& key);
  void EnterRaw();
  void LeaveRaw();

  TerminalScreen& screen_;
  WindowKeys* window_ = nullptr;
  std::deque<std::uint8_t> codes_;
  std::string bytes_;  // terminal input not yet decoded
  bool raw_ = false;   // raw mode for a key read before the text screen exists
};

// Keeps the terminal's modes as found at start-up, for every way out.
void SaveTerminalModes();
// For a signal handler (async-signal-safe): leaves full-screen mode with the sequences
// prepared when it began, and puts the saved modes back.
void RestoreTerminalAfterSignal();
// What takes a picture in the terminal away again, sent on every way out before the
// terminal's modes are restored; empty while none is shown.
void SetPictureCleanup(std::string_view bytes);

}  // namespace platform::terminal
