// What a terminal says about itself when asked: its answers to the kitty graphics query,
// XTVERSION, the cell size report and the primary device attributes. Answers arrive on the
// same input as typed keys; they are taken out here so that none of them becomes a key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/keys/terminal_keys.h"

namespace platform::monitor {

// How the monitor picture is shown, best first.
enum class MonitorForm { kWindow, kKitty, kIterm, kSixel, kCells };

// The form ORBEL3D_MONITOR names (window, kitty, iterm, sixel, cells); none for anything else.
std::optional<MonitorForm> ForcedForm(const char* value);

struct TerminalAnswers {
  bool kitty = false;                 // the kitty graphics query was answered OK
  bool sixel = false;                 // the device attributes list 4
  bool attributes = false;            // the device attributes came: every earlier answer is in
  std::string version;                // XTVERSION's text, e.g. "WezTerm 20240203"
  int cellWidth = 0, cellHeight = 0;  // pixels a cell, 0 when not told
};

// The queries, in the order the terminal answers them; the device attributes last, since
// every terminal answers those.
std::string_view AnswerQueries();

// The best form in the terminal for what it answered.
MonitorForm FormFor(const TerminalAnswers& answers);

// Takes the terminal's answers out of the input at the front of `pending` and decodes
// the rest into keys, as far as it is complete. With `final` (nothing more is coming) an
// unfinished sequence is dropped and a lone Esc is the Esc key. A string sequence (APC,
// DCS, OSC) never becomes keys: one that an escape sequence cuts short is dropped at once,
// one that never ends when `final` comes.
std::vector<terminal::DosKey> TakeInput(std::string& pending, bool final, TerminalAnswers& answers);

}  // namespace platform::monitor
