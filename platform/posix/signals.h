// Terminating signals: the files they must remove before the process ends, and the
// handlers that end it. Both runs, the menu program's on the terminal and the command
// line's, end every such signal the same way: guarded files removed, 128 + the signal.
#pragma once

#include <fcntl.h>

#include <array>
#include <climits>
#include <csignal>
#include <string_view>
#include <vector>

namespace platform::posix {

// One file a terminating signal removes, named relative to a directory (a descriptor its
// owner keeps open, or AT_FDCWD). Set and cleared outside signal handlers only; the flag is
// down while the name changes, so a handler never sees half a name.
class SignalGuard {
 public:
  // False, with nothing guarded, for an empty name or one too long to keep.
  bool Set(int dir, std::string_view name);
  void Clear();
  // Whether `name` (relative to the working directory) is the guarded file.
  bool Guards(std::string_view name) const;
  // Removes the guarded file and clears the guard; async-signal-safe.
  void Remove();

 private:
  std::array<char, PATH_MAX> name_{};
  volatile std::sig_atomic_t dir_ = AT_FDCWD;
  volatile std::sig_atomic_t set_ = 0;
};

// The file the DOS file services are writing (the menu program's picture until it is
// complete), and the command line's temporary picture. Kept apart: the command line's guard
// lasts its whole run, while the engine hands its own on.
SignalGuard& IncompleteFileGuard();
SignalGuard& TemporaryFileGuard();

// Removes every guarded file; async-signal-safe.
void RemoveGuardedFiles();

// The signals whose default action ends the process and that a program may catch, but the
// faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS): they mean a defect and
// keep their core dump. SIGXFSZ is not among them either: it is ignored, so that a write
// past the file size limit fails and is reported.
std::vector<int> TerminatingSignals();

// Installs `handler` for every terminating signal, with every signal blocked while it runs,
// and ignores SIGXFSZ.
void CatchTerminatingSignals(void (*handler)(int signal));

}  // namespace platform::posix
