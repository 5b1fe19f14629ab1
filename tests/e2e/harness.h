// End-to-end harness: runs the built orbel3d in a pseudo-terminal with libvterm as the
// terminal, types keys into it and reads the screen back from the terminal's cells.
//
// How to add scenarios: put a file tests/e2e/<topic>_test.cpp next to this one (CMake
// picks up every *_test.cpp into the one program test_e2e). A scenario looks like this:
//
//   e2e::WorkDir dir;                       // temporary directory, removed afterwards
//   dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
//   dir.WriteFile("MUSTER/A.PCX", bytes);
//   e2e::Session s(dir.Path());              // starts orbel3d, 80x25 (see Options)
//   ASSERT_TRUE(s.WaitForText("ORBEL-3D"));
//   s.Press("Down"); s.Press("Return");      // key names: see Press()
//   s.Type("Bild");                          // text as typed (UTF-8)
//   ASSERT_TRUE(s.WaitUntil([&] { return s.Attribute(7, 10) == 112; }));
//   EXPECT_EQ(s.Row(3), "...");              // 80 characters, UTF-8
//   EXPECT_EQ(s.Attribute(7, 9), 112);       // DOS attribute from the cell's colours
//   s.Press("Q"); s.Press("Return");
//   EXPECT_EQ(s.WaitExit(), 0);
//
// After a key, wait for what it must show (WaitForText, WaitUntil) rather than only for
// quiet (Settle): ctest runs many programs at once, and an answer can take longer than
// the quiet time. Settle() suits screens that must NOT change.
// Coordinates are 1-based (column, row), as in the program. Every wait has a timeout, and
// a session that is still running when it is destroyed is killed, so no test hangs.
// The program gets TERM=xterm-256color and LANG=C.UTF-8 and no DISPLAY unless a test adds
// one with Options::Env.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using namespace std::chrono_literals;

// The program under test, for tests that start it in a terminal of their own.
const char* ProgramPath();

// A temporary working directory for one test.
class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Makes directories (with their parents) below the working directory.
  void MakeDirs(std::initializer_list<std::string_view> names);
  void WriteFile(std::string_view name, std::string_view bytes);
  bool Exists(std::string_view name) const;
  std::string ReadFile(std::string_view name) const;  // empty when missing

 private:
  std::filesystem::path path_;
};

// How to start the program. Options(dir) alone: 80x25, default environment, an empty
// terminal; the setters chain: Options(dir).Size(79, 30).Env("LANG", "C").
struct Options {
  Options(std::filesystem::path workingDirectory) : directory(std::move(workingDirectory)) {}
  Options& Size(int c, int r) {
    columns = c;
    rows = r;
    return *this;
  }
  // An extra variable, or a replacement for a default (TERM, LANG).
  Options& Env(std::string name, std::string value) {
    environment.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  // The terminal's size in pixels, as a terminal with graphics reports it (0: not told).
  Options& Pixels(int width, int height) {
    pixelWidth = width;
    pixelHeight = height;
    return *this;
  }
  // A terminal that answers no query: only typed keys reach the program.
  Options& Silent() {
    answers = false;
    return *this;
  }
  // Another copy of the program to run instead of the built one.
  Options& Program(std::filesystem::path path) {
    program = std::move(path);
    return *this;
  }
  // Arguments for the program (none: the menu program).
  Options& Args(std::vector<std::string> list) {
    arguments = std::move(list);
    return *this;
  }
  // What the terminal shows before the program starts (UTF-8, "\r\n" ends a line), as
  // if a shell had printed it.
  Options& Before(std::string text) {
    before = std::move(text);
    return *this;
  }

  std::filesystem::path directory;  // the program's working directory
  std::filesystem::path program;    // empty: the built program
  int columns = 80;
  int rows = 25;
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> arguments;
  std::string before;
  int pixelWidth = 0, pixelHeight = 0;
  bool answers = true;
};

// One character cell as the terminal shows it.
struct Cell {
  std::string text;     // UTF-8, " " for an empty cell
  int foreground = -1;  // DOS colour number 0..15; -1 the terminal's default colour
  int background = -1;
  bool bold = false;
  bool reverse = false;
  std::uint32_t foregroundRgb = 0, backgroundRgb = 0;  // 0xRRGGBB as the terminal shows them
  int foregroundIndex = -1, backgroundIndex = -1;      // palette index; -1 default or RGB
};

// The longest any wait lasts by default. Generous, since ctest runs many programs at once
// and the sanitizer build is slow; a passing test never waits this long.
inline constexpr std::chrono::milliseconds kWaitTimeout = 30s;
inline constexpr std::chrono::milliseconds kStartTimeout = kWaitTimeout;

// Results of WaitExit() that are not an exit code.
inline constexpr int kTimedOut = -1;
inline constexpr int kKilledBySignal = 1000;  // + the signal number

class Session {
 public:
  // Starts orbel3d and waits (up to kStartTimeout) for its first output.
  explicit Session(const Options& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Keys by name: "Esc", "Return", "Backspace", "Tab", "F1".."F10", "Up", "Down",
  // "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del", "Ctrl+A".."Ctrl+Z";
  // anything else is typed as text.
  void Press(std::string_view key);
  void Type(std::string_view utf8);
  void SendBytes(std::string_view bytes);  // straight into the program's input

  // Waits until no output arrived for `quiet`; false when `timeout` passed first.
  bool Settle(std::chrono::milliseconds quiet = 150ms, std::chrono::milliseconds timeout = 10s);
  // Waits until `done` holds (checked whenever output arrived); false on timeout. Under
  // load a program may take longer than Settle()'s quiet time to answer a key, so a test
  // that knows what must appear waits for exactly that.
  bool WaitUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = kWaitTimeout);
  // Waits until the screen shows the text somewhere (then settles); false on timeout.
  bool WaitForText(std::string_view utf8, std::chrono::milliseconds timeout = kWaitTimeout);

  // Row 1..rows as UTF-8, one character per column (blanks included).
  std::string Row(int row) const;
  // Count cells from (column, row) as UTF-8.
  std::string TextAt(int column, int row, int count) const;
  // All rows joined with '\n'.
  std::string ScreenText() const;
  bool Contains(std::string_view utf8) const;
  // True when every cell is blank.
  bool Blank() const;
  Cell CellAt(int column, int row) const;
  // The cell's colours as a DOS attribute (background * 16 + foreground), bold raising an
  // ANSI foreground below 8 to its bright colour and reverse swapping; -1 when either
  // colour is the terminal's default.
  int Attribute(int column, int row) const;
  int CursorColumn() const;  // 1-based
  int CursorRow() const;
  bool CursorVisible() const { return cursorVisible_; }

  // Gives the terminal a new size (the program gets SIGWINCH) and settles.
  void Resize(int columns, int rows);
  void Signal(int signal);
  bool Running();
  // The program's process id (while it runs, e.g. to read /proc).
  pid_t Pid() const { return child_; }
  // Waits for the end: the exit code, kKilledBySignal + signal, or kTimedOut (the
  // program is then killed).
  int WaitExit(std::chrono::milliseconds timeout = kWaitTimeout);
  // The terminal's modes are those it had before the program started (line mode, echo).
  bool ModesRestored() const;
  // Every byte the program wrote, for failure messages.
  const std::string& Output() const { return output_; }

 private:
  // Reads what is there, waiting up to `wait`; false when nothing came.
  bool Pump(std::chrono::milliseconds wait);
  void Feed(std::string_view bytes);
  friend struct VTermHooks;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  pid_t child_ = -1;
  int status_ = 0;
  bool exited_ = false;
  bool cursorVisible_ = true;
  int columns_, rows_;
  termios initialModes_{};
  bool answers_ = true;
  bool typing_ = false;  // bytes going out now are keys, not the terminal's answers
  std::string output_;
};

// The 80x25 screen's rows 1..25, as Row() gives them.
std::vector<std::string> ScreenRows(const Session& s);
// The colours as the terminal shows them, one character a cell: '#' for 112, '.' for 7,
// '?' for any other.
std::vector<std::string> AttributeMap(const Session& s);

}  // namespace e2e
