#include "platform/monitor/terminal_monitor.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::monitor {

using terminal::DosKey;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Long enough for a terminal at the far end of a slow connection, short enough not to
// be noticed where nothing answers.
constexpr milliseconds kAnswerWait{400};
// The picture builds up visibly without flooding a slow terminal.
constexpr milliseconds kSendEvery{80};
void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return;  // the terminal is gone
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int TerminalColours(MonitorHost& host) {
  const char* colourTerm = std::getenv("COLORTERM");
  if (colourTerm != nullptr &&
      (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0))
    return 1 << 24;
  const int colours = host.TerminfoColours();
  return colours > 0 ? colours : 0;
}

}  // namespace

void TerminalMonitor::Ask() {
  TerminalAnswers answers;
  WriteAll(AnswerQueries());
  const auto end = Clock::now() + kAnswerWait;
  while (!answers.attributes) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(left)) <= 0) break;
    std::array<char, 256> buffer{};
    const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n <= 0) break;
    pending_.append(buffer.data(), static_cast<std::size_t>(n));
    lastInput_ = Clock::now();
    for (const DosKey& key : TakeInput(pending_, false, answers)) {
      if (key.interrupt) std::raise(SIGINT);
      for (std::uint8_t i = 0; i < key.count; ++i) keys_.push_back(key.codes[i]);
    }
  }
  answers_ = answers;
}

void TerminalMonitor::Open(std::optional<MonitorForm> form) {
  Close();
  if (!answers_) Ask();
  winsize size{};
  ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
  const TerminalGeometry untold;  // what is taken where the terminal does not tell
  TerminalGeometry g;
  if (size.ws_col > 0) g.across = size.ws_col;
  if (size.ws_row > 0) g.down = size.ws_row;
  if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
    g.cellWidth = size.ws_xpixel / g.across;
    g.cellHeight = size.ws_ypixel / g.down;
  } else if (answers_->cellWidth > 0) {
    g.cellWidth = answers_->cellWidth;
    g.cellHeight = answers_->cellHeight;
  }
  if (g.cellWidth <= 0 || g.cellHeight <= 0) {
    g.cellWidth = untold.cellWidth;
    g.cellHeight = untold.cellHeight;
  }
  g.colours = TerminalColours(host_);
  g.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  geometry_ = g;
  encoder_.emplace(form && *form != MonitorForm::kWindow ? *form : FormFor(*answers_), g);
  host_.SetPictureCleanup(encoder_->End());
  Send(encoder_->Begin());
}

void TerminalMonitor::Send(const std::string& bytes) {
  std::fflush(stdout);
  WriteAll(bytes);
  lastSent_ = Clock::now();
}

void TerminalMonitor::PresentNow(const Framebuffer& frame) {
  if (!encoder_) return;
  // A terminal of another size gets the whole picture anew, laid out for that size.
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      (size.ws_col != geometry_.across || size.ws_row != geometry_.down)) {
    const MonitorForm form = encoder_->Form();
    Open(form);
  }
  Send(encoder_->Update(frame));
}

void TerminalMonitor::PresentIfDue(const Framebuffer& frame) {
  if (!encoder_ || Clock::now() - lastSent_ < kSendEvery) return;
  PresentNow(frame);
}

void TerminalMonitor::ReadInput(bool final) {
  for (;;) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0 || (in.revents & POLLIN) == 0) break;
    std::array<char, 256> buffer{};
    const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n <= 0) break;
    pending_.append(buffer.data(), static_cast<std::size_t>(n));
    lastInput_ = Clock::now();
  }
  final = final || Clock::now() - lastInput_ >= terminal::kEscapeWait;
  TerminalAnswers late = answers_.value_or(TerminalAnswers{});
  for (const DosKey& key : TakeInput(pending_, final, late)) {
    if (key.interrupt) std::raise(SIGINT);
    for (std::uint8_t i = 0; i < key.count; ++i) keys_.push_back(key.codes[i]);
  }
}

bool TerminalMonitor::PollKey(std::uint8_t& code) {
  if (keys_.empty() && encoder_) ReadInput(false);
  if (keys_.empty()) return false;
  code = keys_.front();
  keys_.pop_front();
  return true;
}

void TerminalMonitor::Close() {
  if (!encoder_) return;
  Send(encoder_->End());
  host_.SetPictureCleanup({});
  encoder_.reset();
  // What was typed after the picture's end belongs to no later picture.
  keys_.clear();
  pending_.clear();
}

}  // namespace platform::monitor
