/*
 * Starts the program on a real terminal and brings the terminal back when it ends. RunOnTerminal
 * sets the locale, refuses to start without a terminal or a known terminal type, saves the
 * terminal's modes, hooks the terminating signals and then builds the devices around one
 * TerminalScreen. A normal return goes through Finish, an exception through End, and a signal
 * through the handler, which relies on state prepared beforehand.
 */
#include "platform/terminal/terminal_machine.h"

#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/console.h"
#include "platform/i18n.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/signals.h"
#include "platform/terminal/monitor_graphics.h"
#include "platform/terminal/terminal_screen.h"

namespace platform::terminal {

namespace {

extern "C" void OnTerminatingSignal(int signal) {
  posix::RemoveGuardedFiles();
  RestoreTerminalAfterSignal();
  // _exit runs no destructors or atexit handlers, which must not run inside a signal handler.
  // SIGINT, number 2, gives exit code 130.
  _exit(128 + signal);
}

// The number of colours the terminal offers (0 without colours), asked of terminfo
// without taking over the terminal; false when the terminal type is unknown.
bool TerminalColours(int& colours) {
  // With an error pointer setupterm returns on failure; with a null one it would print a message
  // and end the program itself.
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return false;
  colours = tigetnum("colors");
  const char* setForeground = tigetstr("setaf");
  if (colours < 8 || setForeground == nullptr || setForeground == reinterpret_cast<const char*>(-1))
    colours = 0;
  del_curterm(cur_term);  // curses builds its own when the text screen begins
  return true;
}

class Restorer : public monitor::MonitorHost {
 public:
  explicit Restorer(TerminalScreen& screen) : screen_(screen) {}
  void RestoreTerminal() override { screen_.End(); }
  void HoldTextScreen() override { screen_.Hold(); }
  void ReleaseTextScreen() override { screen_.Release(); }
  void SetPictureCleanup(std::string_view bytes) override { terminal::SetPictureCleanup(bytes); }
  int TerminfoColours() override { return tigetnum("colors"); }

 private:
  TerminalScreen& screen_;
};

// The environment's locale may not be installed, which leaves every category C; the
// character set it names still tells what the terminal shows.
void SetLocale() {
  if (std::setlocale(LC_ALL, "") != nullptr || std::setlocale(LC_CTYPE, "") != nullptr) return;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* name = std::getenv(variable);
    // The first variable that is set decides, in the order the C library uses, so a LANG cannot
    // overrule an LC_ALL.
    if (name == nullptr || name[0] == '\0') continue;
    if (std::strstr(name, ".UTF-8") != nullptr || std::strstr(name, ".utf8") != nullptr)
      std::setlocale(LC_CTYPE, "C.UTF-8");
    return;
  }
}

}  // namespace

int RunOnTerminal(int (*program)(Machine& machine)) {
  SetLocale();
  // Must follow SetLocale: nl_langinfo answers for the locale now in force.
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::fputs(TrUtf8("ORBEL-3D läuft nur in einem Terminal.\n"), stderr);
    return 1;
  }
  int colours = 0;
  if (!TerminalColours(colours)) {
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, TrUtf8("Der Terminaltyp \"%s\" ist unbekannt.\n"), term ? term : "");
    return 1;
  }
  SaveTerminalModes();
  posix::CatchTerminatingSignals(&OnTerminatingSignal);

  // Declared first and so destroyed last: keyboard and restorer keep references to it.
  TerminalScreen screen(colours, utf8);
  TerminalKeyboard keyboard(screen);
  Console console(screen);
  posix::PosixFileSystem files;
  Restorer restorer(screen);
  MonitorGraphics graphics(restorer);
  keyboard.SetWindowKeys(&graphics);
  Machine machine{screen, keyboard, console, files, graphics};

  int code = 1;
  try {
    code = program(machine);
  } catch (const std::exception& e) {
    // Leaves full-screen mode first, so the message appears on the ordinary screen and stays
    // there.
    screen.End();
    std::fprintf(stderr, TrUtf8("ORBEL-3D: interner Fehler: %s\n"), e.what());
    return 1;
  } catch (...) {
    screen.End();
    std::fputs(TrUtf8("ORBEL-3D: interner Fehler.\n"), stderr);
    return 1;
  }
  screen.Finish();
  return code;
}

}  // namespace platform::terminal
