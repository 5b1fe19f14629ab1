/*
 * Runs the program in a pseudo-terminal and plays the terminal's part with libvterm. Pump reads
 * the program's bytes from the master end and Feed hands them to libvterm, whose cells CellAt and
 * everything built on it read back. Keys and the terminal's own answers go the other way through
 * VTermHooks::Output. No thread works in the background: the screen moves on only while a wait,
 * Settle, Resize or the constructor pumps, so a test must wait after a key before it reads cells.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/cp437.h"

#ifndef ORBEL3D_PATH
#error "ORBEL3D_PATH must name the program under test"
#endif

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// ANSI colour number (0 black, 1 red, ... 4 blue) to the DOS one (1 blue, 4 red).
constexpr std::array<int, 8> kAnsiToDos = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// The callbacks libvterm calls, with the Session as their user pointer; a friend of Session
// because they use its private members.
struct VTermHooks {
  static void Output(const char* bytes, std::size_t length, void* user) {
    auto* s = static_cast<Session*>(user);
    // Keys and answers to queries both arrive here. typing_ tells them apart, so a silent terminal
    // drops its answers but still passes on keys.
    if (!s->answers_ && !s->typing_) return;
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = write(s->master_, bytes + done, length - done);
      if (n <= 0) {
        // The master end does not block, so a full input buffer gives EAGAIN; wait for room and
        // send the remaining bytes.
        if (n < 0 && errno == EAGAIN) {
          pollfd out{s->master_, POLLOUT, 0};
          poll(&out, 1, 100);
          continue;
        }
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE)
      static_cast<Session*>(user)->cursorVisible_ = value->boolean != 0;
    return 1;
  }
  // The DOS colour of a palette colour; -1 the default colour; -2 for any other colour.
  static int Colour(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
      return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
      const int i = colour.indexed.idx;
      // The low three bits are translated and the bright bit is kept: ANSI 12, bright blue, has 4
      // in the low bits, which becomes 1, and 1 + 8 gives DOS 9.
      return kAnsiToDos[static_cast<std::size_t>(i & 7)] + (i & 8);
    }
    return -2;
  }
};

const char* ProgramPath() {
  return ORBEL3D_PATH;
}

WorkDir::WorkDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orbel-e2e-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so pattern holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

WorkDir::~WorkDir() {
  std::error_code ignored;
  // The overload with an error code does not throw on a failed removal, which would end the test
  // program from inside a destructor.
  std::filesystem::remove_all(path_, ignored);
}

void WorkDir::MakeDirs(std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) std::filesystem::create_directories(path_ / name);
}

void WorkDir::WriteFile(std::string_view name, std::string_view bytes) {
  const std::filesystem::path file = path_ / name;
  // Makes the parent folders, so "TIEFE/BILD.PCX" needs no MakeDirs before it.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool WorkDir::Exists(std::string_view name) const {
  return std::filesystem::exists(path_ / name);
}

std::string WorkDir::ReadFile(std::string_view name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Session::Session(const Options& options)
    : columns_(options.columns), rows_(options.rows), answers_(options.answers) {
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &VTermHooks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer to this table rather than a copy; the sessions can
  // share it since each passes its own `this`.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &VTermHooks::TermProp;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // Goes to libvterm only, not into output_, so Output() holds just the program's bytes and the
  // wait at the end of the constructor is not cut short by this text.
  if (!options.before.empty()) vterm_input_write(vt_, options.before.data(), options.before.size());

  // Environment and arguments are built before forking: the child only calls
  // async-signal-safe functions.
  std::vector<std::pair<std::string, std::string>> vars = {
      {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"PATH", "/usr/bin:/bin"}};
  // Nothing else is taken over from the test process, so a DISPLAY or language setting there does
  // not reach the program.
  for (const char* keep : {"HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) vars.emplace_back(keep, v);
  for (const auto& [name, value] : options.environment) {
    bool replaced = false;
    // Replaces in place so that no name appears twice; if a test sets a name more than once, the
    // last value holds.
    for (auto& var : vars)
      if (var.first == name) {
        var.second = value;
        replaced = true;
      }
    if (!replaced) vars.emplace_back(name, value);
  }
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : vars) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once envStrings is complete, because a growing vector would move its
  // strings and leave them dangling.
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = options.program.empty() ? ORBEL3D_PATH : options.program.string();
  std::vector<std::string> arguments = options.arguments;
  std::vector<char*> argv = {program.data()};
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string directory = options.directory.string();

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  size.ws_xpixel = static_cast<unsigned short>(options.pixelWidth);
  size.ws_ypixel = static_cast<unsigned short>(options.pixelHeight);
  // The terminal's modes are read before the program exists, so they are the modes it
  // found, however soon it changes them.
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0)
    throw std::runtime_error("openpty failed");
  tcgetattr(slave, &initialModes_);
  child_ = fork();
  if (child_ < 0) {
    close(slave);
    throw std::runtime_error("fork failed");
  }
  if (child_ == 0) {
    close(master_);
    // Starts a new session with the pty as controlling terminal and as descriptors 0 to 2, so the
    // kernel's SIGWINCH reaches the program. The exit codes 125, 126 and 127 tell a failure here
    // from one in chdir or execve.
    if (login_tty(slave) != 0) _exit(125);
    // Ignored signals and the signal mask survive execve, so both are reset lest the program
    // inherit the test runner's settings.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGWINCH})
      signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Nothing of the test process (pipes, sockets of a display server) leaks into the
    // program, so its ends are seen where they happen.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // With the slave still open here, the master would report no hangup after the program ended.
  close(slave);
  // Pump reads until nothing is left and would hang on its last read if the master blocked.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Ends without an error when the program exits early or stays mute; the test's own waits then
  // report it.
  const auto end = Clock::now() + kStartTimeout;
  while (output_.empty() && Running() && Clock::now() < end) Pump(50ms);
}

Session::~Session() {
  // Once the process has been reaped its number may belong to another one, so only an unreaped
  // child is killed.
  if (child_ > 0 && !exited_) {
    kill(child_, SIGKILL);
    waitpid(child_, &status_, 0);
  }
  if (master_ >= 0) close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

void Session::Feed(std::string_view bytes) {
  output_ += bytes;
  // libvterm may call VTermHooks::Output from within this call, so answers to queries leave while
  // the bytes are being parsed.
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

bool Session::Pump(std::chrono::milliseconds wait) {
  pollfd in{master_, POLLIN, 0};
  // The wait applies only to the first bytes; whatever is there is then read without waiting.
  if (poll(&in, 1, static_cast<int>(wait.count())) <= 0) return false;
  bool any = false;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = read(master_, buffer.data(), buffer.size());
    if (n <= 0) break;  // EAGAIN: drained; EIO: the program closed the terminal
    Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    any = true;
  }
  if (!any && (in.revents & (POLLHUP | POLLERR)) != 0) {
    // Nothing more can come; do not spin on a closed terminal.
    usleep(static_cast<useconds_t>(std::min<long>(wait.count(), 20) * 1000));
  }
  return any;
}

bool Session::Settle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  // Counting starts at the call, so even a screen that is already still takes the full quiet time.
  auto lastOutput = Clock::now();
  while (Clock::now() < end) {
    if (Pump(10ms)) {
      lastOutput = Clock::now();
    } else if (Clock::now() - lastOutput >= quiet) {
      return true;
    }
  }
  return false;
}

bool Session::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  // The condition is tested before the clock, so one that already holds succeeds without reading
  // and even with a timeout of zero.
  while (!done()) {
    if (Clock::now() >= end) return false;
    Pump(20ms);
  }
  return true;
}

bool Session::WaitForText(std::string_view utf8, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!Contains(utf8)) {
    if (Clock::now() >= end) return false;
    Pump(20ms);
  }
  // The text may appear while the rest of the screen is still being drawn. The result is ignored:
  // true says only that the text was seen.
  Settle();
  return true;
}

void Session::Press(std::string_view key) {
  struct Named {
    std::string_view name;
    VTermKey key;
  };
  static constexpr Named kKeys[] = {
      {"Esc", VTERM_KEY_ESCAPE}, {"Return", VTERM_KEY_ENTER}, {"Backspace", VTERM_KEY_BACKSPACE},
      {"Tab", VTERM_KEY_TAB},    {"Up", VTERM_KEY_UP},        {"Down", VTERM_KEY_DOWN},
      {"Left", VTERM_KEY_LEFT},  {"Right", VTERM_KEY_RIGHT},  {"Home", VTERM_KEY_HOME},
      {"End", VTERM_KEY_END},    {"PgUp", VTERM_KEY_PAGEUP},  {"PgDn", VTERM_KEY_PAGEDOWN},
      {"Ins", VTERM_KEY_INS},    {"Del", VTERM_KEY_DEL},
  };
  for (const Named& n : kKeys) {
    if (key == n.name) {
      // libvterm encodes the key for the modes the program has set and sends it through
      // VTermHooks::Output during this call; without the flag a silent session would lose it.
      typing_ = true;
      vterm_keyboard_key(vt_, n.key, VTERM_MOD_NONE);
      typing_ = false;
      return;
    }
  }
  // Only F with digits from 1 to 12 is a function key; "F" alone or "F13" falls through and is
  // typed as text.
  if (key.size() >= 2 && key[0] == 'F' && key.find_first_not_of("0123456789", 1) == key.npos) {
    const int n = std::atoi(std::string(key.substr(1)).c_str());
    if (n >= 1 && n <= 12) {
      typing_ = true;
      vterm_keyboard_key(vt_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)), VTERM_MOD_NONE);
      typing_ = false;
      return;
    }
  }
  if (key.size() == 6 && key.substr(0, 5) == "Ctrl+" && key[5] >= 'A' && key[5] <= 'Z') {
    // Control codes count from the letter A: "Ctrl+C" gives 'C' - 'A' + 1 = 3.
    const char code = static_cast<char>(key[5] - 'A' + 1);
    SendBytes(std::string_view(&code, 1));
    return;
  }
  // A misspelt key name lands here too and is typed letter by letter, for example "Enter" instead
  // of "Return".
  Type(key);
}

void Session::Type(std::string_view utf8) {
  // Whole UTF-8 text as a terminal sends it: the bytes as they are.
  SendBytes(utf8);
}

void Session::SendBytes(std::string_view bytes) {
  typing_ = true;
  VTermHooks::Output(bytes.data(), bytes.size(), this);
  typing_ = false;
}

Cell Session::CellAt(int column, int row) const {
  Cell cell;
  VTermScreenCell c{};
  // A position outside the screen gives a blank in default colours instead of an error, so
  // Attribute returns -1 there.
  if (column < 1 || row < 1 || column > columns_ || row > rows_ ||
      vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c) == 0) {
    cell.text = " ";
    return cell;
  }
  if (c.chars[0] == 0) {
    cell.text = " ";
  } else {
    // A cell can hold a base character followed by combining ones; all of them go into the text.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
      platform::AppendUtf8(static_cast<char32_t>(c.chars[i]), cell.text);
  }
  cell.bold = c.attrs.bold != 0;
  cell.reverse = c.attrs.reverse != 0;
  VTermState* state = vterm_obtain_state(vt_);
  auto dos = [&](VTermColor colour, bool foreground) {
    const int direct = VTermHooks::Colour(colour, foreground);
    if (direct != -2) return direct;
    // RGB, or the 256-colour cube: the nearest of the sixteen.
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    int best = 0;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < 16; ++i) {
      VTermColor p{};
      vterm_state_get_palette_color(state, i, &p);
      vterm_state_convert_color_to_rgb(state, &p);
      const long dr = long{p.rgb.red} - colour.rgb.red;
      const long dg = long{p.rgb.green} - colour.rgb.green;
      const long db = long{p.rgb.blue} - colour.rgb.blue;
      const long d = dr * dr + dg * dg + db * db;
      // Compares squared distances in RGB. On a tie the lower palette number stays, as only a
      // smaller distance replaces it.
      if (d < bestDistance) {
        bestDistance = d;
        best = kAnsiToDos[static_cast<std::size_t>(i & 7)] + (i & 8);
      }
    }
    return best;
  };
  cell.foreground = dos(c.fg, true);
  cell.background = dos(c.bg, false);
  const auto rgb = [&](VTermColor colour) {
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    return (std::uint32_t{colour.rgb.red} << 16) | (std::uint32_t{colour.rgb.green} << 8) |
           colour.rgb.blue;
  };
  const auto index = [](const VTermColor& colour) {
    return VTERM_COLOR_IS_INDEXED(&colour) ? int{colour.indexed.idx} : -1;
  };
  cell.foregroundIndex = index(c.fg);
  cell.backgroundIndex = index(c.bg);
  cell.foregroundRgb = rgb(c.fg);
  cell.backgroundRgb = rgb(c.bg);
  return cell;
}

int Session::Attribute(int column, int row) const {
  const Cell c = CellAt(column, row);
  int fg = c.foreground;
  int bg = c.background;
  // A default colour has no DOS number, so the program must have set both colours for a cell to
  // have an attribute.
  if (fg < 0 || bg < 0) return -1;
  // Bold comes before the swap, so it brightens the character's colour, not the ground: 7 on 0
  // reversed gives 7 * 16 + 0 = 112, and with bold 15 * 16 + 0 = 240.
  if (c.bold && fg < 8) fg += 8;
  if (c.reverse) std::swap(fg, bg);
  return bg * 16 + fg;
}

std::string Session::TextAt(int column, int row, int count) const {
  std::string out;
  for (int i = 0; i < count; ++i) out += CellAt(column + i, row).text;
  return out;
}

std::string Session::Row(int row) const {
  return TextAt(1, row, columns_);
}

std::string Session::ScreenText() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) {
    if (r > 1) out += '\n';
    out += Row(r);
  }
  return out;
}

bool Session::Contains(std::string_view utf8) const {
  // Rows are searched one at a time, so text that runs on into the next row is not found.
  for (int r = 1; r <= rows_; ++r)
    if (Row(r).find(utf8) != std::string::npos) return true;
  return false;
}

bool Session::Blank() const {
  for (int r = 1; r <= rows_; ++r)
    if (Row(r).find_first_not_of(' ') != std::string::npos) return false;
  return true;
}

int Session::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  // libvterm counts from 0, the harness from 1.
  return pos.col + 1;
}

int Session::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

void Session::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  // libvterm gets the new size before the program hears of it, so the redraw meets a screen of the
  // right size.
  vterm_set_size(vt_, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the program
  Settle();
}

void Session::Signal(int signal) {
  if (child_ > 0 && !exited_) kill(child_, signal);
}

bool Session::Running() {
  if (exited_) return false;
  // A child can be reaped only once, so the result is remembered and status_ stays for WaitExit.
  if (waitpid(child_, &status_, WNOHANG) == child_) exited_ = true;
  return !exited_;
}

int Session::WaitExit(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Running()) {
    if (Clock::now() >= end) {
      kill(child_, SIGKILL);
      waitpid(child_, &status_, 0);
      exited_ = true;
      return kTimedOut;
    }
    // Keeps reading while it waits; a program with much to write would otherwise block on a full
    // terminal and never exit.
    Pump(10ms);
  }
  // Output written just before the end may still be in the terminal, so it is read before the
  // caller looks at Output().
  while (Pump(20ms)) {
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // Starting at 1000 keeps signals apart from exit codes, which end at 255: SIGTERM, 15, gives
  // 1015.
  if (WIFSIGNALED(status_)) return kKilledBySignal + WTERMSIG(status_);
  return kTimedOut;
}

std::vector<std::string> ScreenRows(const Session& s) {
  std::vector<std::string> rows;
  // Fixed at 25 rows: a taller terminal is cut off and a lower one is filled up with blanks.
  for (int r = 1; r <= 25; ++r) rows.push_back(s.Row(r));
  return rows;
}

std::vector<std::string> AttributeMap(const Session& s) {
  std::vector<std::string> rows;
  for (int r = 1; r <= 25; ++r) {
    std::string row;
    for (int c = 1; c <= 80; ++c) {
      const int a = s.Attribute(c, r);
      // 112 is 7 * 16 + 0, black on light grey, and 7 is light grey on black. Cells in default
      // colours give -1 and so show as '?'.
      row += a == 112 ? '#' : a == 7 ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

bool Session::ModesRestored() const {
  termios now{};
  // On Linux the master end reports the pair's modes, so this works although the slave was closed
  // here. Control characters and c_cflag are not compared.
  if (tcgetattr(master_, &now) != 0) return false;
  return now.c_lflag == initialModes_.c_lflag && now.c_iflag == initialModes_.c_iflag &&
         now.c_oflag == initialModes_.c_oflag;
}

}  // namespace e2e
