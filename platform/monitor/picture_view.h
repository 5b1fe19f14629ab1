// The command line's picture viewer: an SDL2 window sized to the picture where a display is
// there, else the picture in the terminal, in the best form it answers for. The terminal
// is given back as it was: its screen, its modes, its cursor. Part of the monitor module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/monitor/picture_viewer.h"
#include "platform/monitor/terminal_answers.h"
#include "platform/monitor/terminal_picture.h"

namespace platform::monitor {

class PictureView : public PictureViewer {
 public:
  explicit PictureView(ViewerHost& host) : host_(host) {}
  ~PictureView() override;
  PictureView(const PictureView&) = delete;
  PictureView& operator=(const PictureView&) = delete;

  bool Prepare(int& width, int& height, std::string& reason) override;
  bool Show(const std::uint8_t* rgb, int width, int height, std::string_view caption,
            std::string& reason) override;

 private:
  bool PrepareTerminal(std::optional<MonitorForm> forced, int& width, int& height,
                       std::string& reason);
  bool ShowWindow(const std::uint8_t* rgb, int width, int height, std::string_view caption,
                  std::string& reason);
  void ShowInTerminal(const std::uint8_t* rgb, int width, int height, std::string_view caption);
  // Raw input without echo; a signal sends `restore` and sets the modes back.
  void Raw(std::string_view restore);
  void Restore();

  ViewerHost& host_;
  bool window_ = false;
  int tty_ = -1;
  termios modes_{};
  MonitorForm form_ = MonitorForm::kCells;
  TerminalAnswers answers_;
  int colours_ = 0;
};

}  // namespace platform::monitor
