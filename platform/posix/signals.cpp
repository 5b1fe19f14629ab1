/*
 * Holds two guards in static storage, so a signal handler can unlink unfinished files without
 * allocating. Ordinary code fills and clears them; RemoveGuardedFiles goes through both.
 */
#include "platform/posix/signals.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace platform::posix {

namespace {

constinit SignalGuard incompleteFile;
constinit SignalGuard temporaryFile;

}  // namespace

bool SignalGuard::Set(int dir, std::string_view name) {
  Clear();
  // The size check leaves room for the closing NUL; a NUL inside would make unlinkat see a shorter
  // name.
  if (name.empty() || name.size() >= name_.size() || name.find('\0') != std::string_view::npos)
    return false;
  std::copy(name.begin(), name.end(), name_.begin());
  name_[name.size()] = '\0';
  dir_ = dir;
  // Keeps the compiler from raising the flag before the name is stored.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  set_ = 1;
  return true;
}

void SignalGuard::Clear() {
  set_ = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool SignalGuard::Guards(std::string_view name) const {
  // Names relative to another folder's descriptor never match.
  return set_ != 0 && dir_ == AT_FDCWD && name == name_.data();
}

void SignalGuard::Remove() {
  if (set_ == 0) return;
  unlinkat(dir_, name_.data(), 0);
  set_ = 0;
}

SignalGuard& IncompleteFileGuard() {
  return incompleteFile;
}

SignalGuard& TemporaryFileGuard() {
  return temporaryFile;
}

void RemoveGuardedFiles() {
  incompleteFile.Remove();
  temporaryFile.Remove();
}

std::vector<int> TerminatingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE,
                              SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  // The bounds are read at run time, as the C library may reserve some real-time signals.
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

void CatchTerminatingSignals(void (*handler)(int signal)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  for (const int signal : TerminatingSignals()) sigaction(signal, &action, nullptr);
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform::posix
