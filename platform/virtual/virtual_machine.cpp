/*
 * Stands in for the screen, keyboard and graphics without a terminal or window. Screen calls
 * change public fields that a test can read directly, and key reads consume a script filled
 * beforehand through chained calls. Graphics calls are recorded and, where they affect the
 * picture, passed on to the framebuffer.
 */
#include "platform/virtual/virtual_machine.h"

#include <algorithm>
#include <string>

#include "platform/cp437.h"

namespace platform::virt {

namespace {
// Positions count from 1: (1, 1) gives 0 and (80, 25) gives (24 * 80 + 79) * 2 = 3998, with the
// attribute one byte further. The caller must stay within these ranges.
std::size_t CellIndex(int column, int row) {
  return static_cast<std::size_t>(((row - 1) * kColumns + (column - 1)) * 2);
}
}  // namespace

void VirtualScreen::EgaInformation(std::uint8_t& colourState, std::uint8_t& switches) {
  // Leaves both arguments untouched, so the caller finds the values it put there itself.
  if (!egaAnswers) return;
  colourState = egaState;
  switches = egaSwitches;
}

void VirtualScreen::SetCursorType(std::uint8_t start, std::uint8_t end) {
  cursorStart = start;
  cursorEnd = end;
  cursorShapes.emplace_back(start, end);
}

void VirtualScreen::SetCursorPosition(int column, int row) {
  cursorColumn = column;
  cursorRow = row;
}

std::uint8_t VirtualScreen::CharAt(int column, int row) const {
  return memory[CellIndex(column, row)];
}

std::uint8_t VirtualScreen::AttrAt(int column, int row) const {
  return memory[CellIndex(column, row) + 1];
}

std::string VirtualScreen::TextAt(int column, int row, int count) const {
  std::string out;
  // Stops at the right edge instead of running into the next row: ten cells from column 78 give
  // three characters.
  for (int c = column; c < column + count && c <= kColumns; ++c) {
    const std::uint8_t ch = CharAt(c, row);
    AppendUtf8(ch == 0 ? U' ' : kCp437ToUnicode[ch], out);
  }
  return out;
}

std::string VirtualScreen::RowText(int row) const {
  return TextAt(1, row, kColumns);
}

std::string VirtualScreen::Text() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    out += RowText(r);
    if (r < kRows) out += '\n';
  }
  return out;
}

std::vector<std::uint8_t> VirtualScreen::RowAttrs(int row) const {
  std::vector<std::uint8_t> out;
  for (int c = 1; c <= kColumns; ++c) out.push_back(AttrAt(c, row));
  return out;
}

std::uint8_t ScriptedKeyboard::ReadKey() {
  if (script_.empty()) throw KeyScriptExhausted();
  // Ignores pollsBefore: a blocking read gets the key at once, even if KeyPressed would still deny
  // it.
  const std::uint8_t code = script_.front().code;
  script_.pop_front();
  return code;
}

bool ScriptedKeyboard::KeyPressed() {
  ++polls;
  if (script_.empty()) return false;
  // With pollsBefore 2, two calls answer false and the third true. Only the front key counts down;
  // the delays behind it begin once it has been read.
  if (script_.front().pollsBefore > 0) {
    --script_.front().pollsBefore;
    return false;
  }
  return true;
}

ScriptedKeyboard& ScriptedKeyboard::Type(std::string_view utf8) {
  std::string bytes;
  // The whole text is converted before the first key is queued, so a failure leaves the script
  // unchanged.
  if (!Utf8ToCp437(utf8, bytes)) throw std::invalid_argument("text not in code page 437");
  for (const char c : bytes) Code(static_cast<std::uint8_t>(c));
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::Code(std::uint8_t code, int pollsBefore) {
  script_.push_back({code, pollsBefore});
  return *this;
}

ScriptedKeyboard& ScriptedKeyboard::Extended(std::uint8_t scan, int pollsBefore) {
  // The delay belongs to the prefix code alone; the scan code is ready as soon as the prefix has
  // been read.
  Code(key::kExtended, pollsBefore);
  return Code(scan);
}

void VirtualGraphics::InitGraph(int& driver, int& mode, std::string_view path) {
  // Keeps the caller's values before the references are overwritten with the VGA driver and mode.
  initDriver = driver;
  initMode = mode;
  driver = gfx::kVga;
  mode = gfx::kVgaHi;
  driverPath = std::string(path);
  open = true;
  ++opens;
  frame.Reset();
  // Texts start afresh with each opening, while the counters, such as plotted and paletteSets, run
  // on.
  texts.clear();
}

void VirtualGraphics::SetViewPort(int x1, int y1, int x2, int y2, bool clipOn) {
  // A call while closed is counted but still carried out, as in the other drawing methods here.
  if (!open) ++callsWhileClosed;
  frame.SetViewPort(x1, y1, x2, y2, clipOn);
}

void VirtualGraphics::ClearViewPort() {
  if (!open) ++callsWhileClosed;
  frame.ClearViewPort();
}

void VirtualGraphics::SetLineStyle(int style, unsigned pattern, int thickness) {
  if (!open) ++callsWhileClosed;
  lineStyle = style;
  linePattern = static_cast<int>(pattern);
  lineThickness = thickness;
}

void VirtualGraphics::SetAllPalette(const PaletteType& p) {
  if (!open) ++callsWhileClosed;
  palette = p;
  ++paletteSets;
  frame.SetAllPalette(p);
}

void VirtualGraphics::SetTextJustify(int horizontal, int vertical) {
  if (!open) ++callsWhileClosed;
  frame.SetTextJustify(horizontal, vertical);
}

void VirtualGraphics::OutTextXY(int x, int y, std::string_view cp437) {
  if (!open) ++callsWhileClosed;
  // Stores the justification in force at this call, since a later SetTextJustify would change it.
  texts.push_back({x, y, frame.JustifyH(), frame.JustifyV(), std::string(cp437)});
  frame.OutTextXY(x, y, cp437);
}

void VirtualGraphics::PutPixel(int x, int y, std::uint8_t colour) {
  if (!open) ++callsWhileClosed;
  ++plotted;
  frame.PutPixel(x, y, colour);
}

void VirtualGraphics::CloseGraph() {
  open = false;
  ++closes;
}

}  // namespace platform::virt
