// The monitor picture in the terminal: asks the terminal what it can show, sends the
// picture as it builds up, reads the keys from the terminal itself meanwhile (so that late
// answers never become keys), and leaves the text screen as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/framebuffer.h"
#include "platform/monitor/monitor_presenter.h"
#include "platform/monitor/terminal_answers.h"
#include "platform/monitor/terminal_picture.h"

namespace platform::monitor {

// Writes all of `bytes` to `fd`, or as much as a terminal that went away takes.
void WriteAll(int fd, std::string_view bytes);

// Sends the queries to `out` and reads the answers from `in`, with a short bounded wait.
// Keys typed meanwhile go to `typed` as they come; an unfinished rest stays in `pending`.
TerminalAnswers AskTerminal(int in, int out, std::string& pending,
                            const std::function<void(const terminal::DosKey&)>& typed);

// The terminal `fd` as its size report and its answers tell it, with `colours`.
TerminalGeometry MeasureTerminal(int fd, const TerminalAnswers& answers, int colours);

// Truecolour where COLORTERM says so, else what terminfo tells.
int TerminalColours(int terminfoColours);

class TerminalMonitor {
 public:
  explicit TerminalMonitor(MonitorHost& host) : host_(host) {}
  TerminalMonitor(const TerminalMonitor&) = delete;
  TerminalMonitor& operator=(const TerminalMonitor&) = delete;

  // Shows an empty picture in `form`, or in the best form the terminal answers for when
  // there is none. The terminal is asked once a run, with a short bounded wait.
  void Open(std::optional<MonitorForm> form);
  bool IsOpen() const { return encoder_.has_value(); }
  MonitorForm Form() const { return encoder_ ? encoder_->Form() : MonitorForm::kCells; }
  // Sends what changed if the last update is old enough; PresentNow sends it at once.
  void PresentIfDue(const Framebuffer& frame);
  void PresentNow(const Framebuffer& frame);
  // One DOS key code typed into the terminal, if any (never waits).
  bool PollKey(std::uint8_t& code);
  void Close();

 private:
  void Ask();
  void Send(const std::string& bytes);
  void ReadInput(bool final);

  MonitorHost& host_;
  std::optional<PictureEncoder> encoder_;
  std::optional<TerminalAnswers> answers_;
  TerminalGeometry geometry_;
  std::string pending_;  // terminal input not yet decoded
  std::deque<std::uint8_t> keys_;
  std::chrono::steady_clock::time_point lastSent_{}, lastInput_{};
};

}  // namespace platform::monitor
