/*
 * Keeps a picture in the terminal up to date and takes typed keys from the same input. Opening
 * asks the terminal once what it can show, measures it, builds an encoder and sends a blank
 * screen; presenting then sends the encoder's changes, opening again first if the terminal has
 * another size. Input gathers in pending_, TakeInput separates answers from keys, and the key
 * codes wait in keys_ until PollKey hands them out one at a time. encoder_ is set only while a
 * picture is open, and presenting does nothing without it.
 */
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
}  // namespace

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;  // the terminal is gone
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

TerminalAnswers AskTerminal(int in, int out, std::string& pending,
                            const std::function<void(const DosKey&)>& typed) {
  TerminalAnswers answers;
  WriteAll(out, AnswerQueries());
  const auto end = Clock::now() + kAnswerWait;
  // The device attributes are asked for last, so their arrival ends the wait early. The deadline
  // is fixed before the loop and poll gets only what is left of it: 150 ms into the wait, 250 of
  // the 400 ms remain.
  while (!answers.attributes) {
    const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{in, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    std::array<char, 256> buffer{};
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    for (const DosKey& key : TakeInput(pending, false, answers)) typed(key);
  }
  return answers;
}

TerminalGeometry MeasureTerminal(int fd, const TerminalAnswers& answers, int colours) {
  winsize size{};
  ioctl(fd, TIOCGWINSZ, &size);
  const TerminalGeometry untold;  // what is taken where the terminal does not tell
  TerminalGeometry g;
  if (size.ws_col > 0) g.across = size.ws_col;
  if (size.ws_row > 0) g.down = size.ws_row;
  // The pixel size of the window comes before the terminal's own cell report: 1280 pixels across
  // 80 columns make a cell 16 wide. A quotient of 0 is caught below, where width and height are
  // replaced together.
  if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
    g.cellWidth = size.ws_xpixel / g.across;
    g.cellHeight = size.ws_ypixel / g.down;
  } else if (answers.cellWidth > 0) {
    g.cellWidth = answers.cellWidth;
    g.cellHeight = answers.cellHeight;
  }
  if (g.cellWidth <= 0 || g.cellHeight <= 0) {
    g.cellWidth = untold.cellWidth;
    g.cellHeight = untold.cellHeight;
  }
  g.colours = colours;
  g.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  return g;
}

int TerminalColours(int terminfoColours) {
  const char* colourTerm = std::getenv("COLORTERM");
  if (colourTerm != nullptr &&
      (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0))
    return 1 << 24;
  return terminfoColours > 0 ? terminfoColours : 0;
}

void TerminalMonitor::Ask() {
  answers_ = AskTerminal(STDIN_FILENO, STDOUT_FILENO, pending_, [this](const DosKey& key) {
    lastInput_ = Clock::now();
    if (key.interrupt) std::raise(SIGINT);
    for (std::uint8_t i = 0; i < key.count; ++i) keys_.push_back(key.codes[i]);
  });
  // An unfinished sequence never reached the callback, so its waiting time starts here. With an
  // older time the next ReadInput could take it as final at once.
  if (!pending_.empty()) lastInput_ = Clock::now();
}

void TerminalMonitor::Open(std::optional<MonitorForm> form) {
  Close();
  if (!answers_) Ask();
  const TerminalGeometry g =
      MeasureTerminal(STDOUT_FILENO, *answers_, TerminalColours(host_.TerminfoColours()));
  geometry_ = g;
  encoder_.emplace(form && *form != MonitorForm::kWindow ? *form : FormFor(*answers_), g);
  // The host gets the closing bytes before the first picture byte goes out, so it already holds
  // them whenever the screen has been changed.
  host_.SetPictureCleanup(encoder_->End());
  Send(encoder_->Begin());
}

void TerminalMonitor::Send(const std::string& bytes) {
  // WriteAll goes past stdio's buffer; text still held there would otherwise come out after the
  // picture.
  std::fflush(stdout);
  WriteAll(STDOUT_FILENO, bytes);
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
  // A skipped frame loses nothing, since the encoder compares with what it encoded last and not
  // with the frame before.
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
  // A lone Esc may be the start of a sequence, so it stays in pending_ until no input has come for
  // kEscapeWait.
  final = final || Clock::now() - lastInput_ >= terminal::kEscapeWait;
  // A copy takes the late answers: they leave the input without changing answers_ or the form in
  // use.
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
