/*
 * Draws a one-line progress bar that is rewritten in place and wiped at the end. Show limits how
 * often it draws, Line builds the text from the state alone, and drawn_ tells End whether there is
 * anything to wipe.
 */
#include "cli/progress.h"

#include <algorithm>

#include "platform/i18n.h"

namespace cli {

namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(200);

// Keeps the two largest units and drops the rest: 3725 seconds become "1 h 2 min".
std::string Duration(std::int64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600)
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

}  // namespace

ProgressBar::ProgressBar(bool shown, std::uint64_t total, std::FILE* to)
    : shown_(shown && total > 0), total_(total), to_(to), start_(Clock::now()) {}

std::string ProgressBar::Line(std::uint64_t done, std::uint64_t total, Clock::duration elapsed) {
  done = std::min(done, total);
  // Rounds down, so 100 appears only when all lines are done.
  const int percent = total == 0 ? 100 : static_cast<int>(100 * done / total);
  constexpr int kWidth = 20;
  const int filled = percent * kWidth / 100;
  std::string line = std::to_string(percent) + " % [" + std::string(filled, '#') +
                     std::string(kWidth - filled, '.') + "] " + std::to_string(done) + "/" +
                     std::to_string(total) + platform::TrUtf8(" Zeilen");
  if (done > 0 && done < total) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Assumes the pace so far: 10 s for 25 of 100 lines leaves 10 * 75 / 25 = 30 s.
    const double left = seconds * static_cast<double>(total - done) / static_cast<double>(done);
    line += platform::TrUtf8(", noch %s", Duration(static_cast<std::int64_t>(left + 0.5)));
  }
  return line;
}

void ProgressBar::Show(std::uint64_t done, Clock::time_point now) {
  if (!shown_ || now - start_ < kQuietStart || (drawn_ && now - lastDrawn_ < kRedraw)) return;
  // The closing sequence clears what a longer earlier line left behind.
  const std::string line = "\r" + Line(done, total_, now - start_) + "\x1b[K";
  std::fputs(line.c_str(), to_);
  std::fflush(to_);
  drawn_ = true;
  lastDrawn_ = now;
}

void ProgressBar::End() {
  if (!drawn_) return;
  std::fputs("\r\x1b[K", to_);
  std::fflush(to_);
  drawn_ = false;
}

}  // namespace cli
