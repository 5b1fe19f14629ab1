// The command line's picture on the monitor: a truecolour picture of any size up to the
// room the monitor has, in a window or in the terminal, until Esc, q or the window's close.
// Part of the monitor module's interface.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::monitor {

class ViewerHost {
 public:
  // What puts the terminal back should a signal end the process while the picture is in
  // it: the bytes to send to the terminal `fd`, then its modes to set again.
  virtual void SetTerminalRestore(int fd, const termios& modes, std::string_view bytes) = 0;
  virtual void ClearTerminalRestore() = 0;
  // The terminal's number of colours as terminfo tells it (0 where it does not).
  virtual int TerminfoColours(int fd) = 0;

 protected:
  ~ViewerHost() = default;
};

class PictureViewer {
 public:
  virtual ~PictureViewer() = default;
  // Chooses where the picture goes (a window, else the terminal; ORBEL3D_MONITOR names the
  // form) and gives the pixels it has room for there. False with the reason where nothing
  // can show a picture.
  virtual bool Prepare(int& width, int& height, std::string& reason) = 0;
  // Shows width x height pixels (R, G, B, row after row) until closed, with `caption` in
  // the title or the terminal's last row. False with the reason where it cannot.
  virtual bool Show(const std::uint8_t* rgb, int width, int height, std::string_view caption,
                    std::string& reason) = 0;
};

}  // namespace platform::monitor
