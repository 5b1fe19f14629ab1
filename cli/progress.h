// A progress bar on a terminal's standard error for runs that take a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;

  // Nothing is shown unless shown is true, and nothing in a run's first second.
  ProgressBar(bool shown, std::uint64_t total, std::FILE* to = stderr);
  void Show(std::uint64_t done) { Show(done, Clock::now()); }
  void Show(std::uint64_t done, Clock::time_point now);
  // Removes the bar, leaving the line as it was.
  void End();

  // The bar's text for a state of the run (without the carriage return), at most 79 columns.
  static std::string Line(std::uint64_t done, std::uint64_t total, Clock::duration elapsed);

 private:
  bool shown_;
  std::uint64_t total_;
  std::FILE* to_;
  Clock::time_point start_;
  Clock::time_point lastDrawn_{};
  bool drawn_ = false;
};

}  // namespace cli
