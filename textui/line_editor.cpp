/*
 * Edits one line of text directly in the screen cells, which hold the characters until Return
 * collects them into the caller's string. EditLine draws the field, then loops over keys, keeping
 * TextLength and CursorPos in step with the cells through Field. It needs CursorBottom from
 * InitTextScreen for the cursor shapes. Esc leaves the string as it was, and both ways out redraw
 * the field in its final colours.
 */
#include "textui/line_editor.h"

#include <algorithm>

#include "platform/screen.h"

namespace textui {

namespace {

constexpr char kFill = '_';
constexpr std::uint8_t kFieldAttr = 15;
constexpr std::uint8_t kProposedAttr = 112;
constexpr std::uint8_t kFinalAttr = 7;

// The field's characters live only in the screen cells, so the editor works on them
// directly: position p of the field is the cell at column + p - 1.
class Field {
 public:
  Field(TextScreen& screen, int column, int row)
      : memory_(screen.machine.screen.Memory()), column_(column), row_(row) {}

  char Char(int pos) const { return static_cast<char>(memory_[Index(pos)]); }
  void SetChar(int pos, char c) { memory_[Index(pos)] = static_cast<std::uint8_t>(c); }
  // Character and attribute of `from` go to `to`.
  void CopyCell(int from, int to) {
    memory_[Index(to)] = memory_[Index(from)];
    memory_[Index(to) + 1] = memory_[Index(from) + 1];
  }

 private:
  std::size_t Index(int pos) const {
    // Two bytes per cell, character first. With 80 columns, column 5, row 2 and position 3 give
    // (80 + 6) * 2 = 172.
    return static_cast<std::size_t>(((row_ - 1) * platform::kColumns + (column_ + pos - 2)) * 2);
  }

  platform::VideoMemory& memory_;
  int column_;
  int row_;
};

}  // namespace

// An extended key arrives as two bytes, and both are read here, so the second is not taken for a
// typed character.
bool ReadExtendedKey(TextScreen& screen, std::uint8_t& key) {
  key = screen.machine.keyboard.ReadKey();
  if (key != platform::key::kExtended) return false;
  key = screen.machine.keyboard.ReadKey();
  return true;
}

PString UpperCaseString(const PString& text) {
  PString out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(platform::UpCase(out.Byte(i)));
  }
  return out;
}

std::uint8_t EditLine(TextScreen& screen, int column, int row, int width, PString& text) {
  namespace key = platform::key;
  Field field(screen, column, row);
  const std::int16_t bottom = screen.CursorBottom;

  screen.FillRow(column, row, width, kFill, kFieldAttr);
  screen.WriteAt(column, row, text.Left(static_cast<std::size_t>(std::max(width, 0))),
                 kProposedAttr);
  std::int16_t TextLength = static_cast<std::int16_t>(std::min<int>(text.size(), width));
  std::int16_t CursorPos = 1;
  bool InsertMode = false;
  bool FirstKey = true;
  screen.SetCursorShape(bottom - 2, bottom);

  // Cells behind `pos` up to the end of the text move one to the left; the freed last
  // cell shows the fill character again.
  auto closeGap = [&](int pos) {
    // Goes upwards so that each cell is read before it is overwritten. Deleting position 2 of
    // "abcd" moves c and d, then fills cell 4; TextLength is lowered last because the fill still
    // needs the old end.
    for (int i = pos + 1; i <= TextLength; ++i) field.CopyCell(i, i - 1);
    screen.FillRow(column + TextLength - 1, row, 1, kFill, kFieldAttr);
    --TextLength;
  };

  std::uint8_t ended = 0;
  while (ended == 0) {
    // CursorPos may reach width + 1, just behind a full field. The field lies in screen
    // coordinates but GotoXY counts from the window, so the window must start at column 1, row 1.
    screen.machine.console.GotoXY(column - 1 + CursorPos, row);
    std::uint8_t code = 0;
    if (ReadExtendedKey(screen, code)) {
      switch (code) {
        case key::kHome:
          CursorPos = 1;
          break;
        case key::kEnd:
          CursorPos = static_cast<std::int16_t>(TextLength + 1);
          break;
        case key::kLeft:
          if (CursorPos > 1) --CursorPos;
          break;
        case key::kRight:
          if (CursorPos <= TextLength && CursorPos < width) ++CursorPos;
          break;
        case key::kIns:
          InsertMode = !InsertMode;
          if (InsertMode) {
            screen.SetCursorShape(0, bottom);
          } else {
            screen.SetCursorShape(bottom - 2, bottom);
          }
          break;
        case key::kDel:
          if (CursorPos <= TextLength) closeGap(CursorPos);
          break;
        default:
          break;
      }
    } else if (code == key::kBackspace) {
      if (CursorPos > 1) {
        --CursorPos;
        closeGap(CursorPos);
      }
    } else if (code == key::kReturn || code == key::kEsc) {
      ended = code;
    } else {
      // A character typed as the very first key replaces the proposed text. Any other first key,
      // such as an arrow, clears FirstKey and so keeps the text for editing.
      if (FirstKey) {
        TextLength = 0;
        CursorPos = 1;
        screen.FillRow(column, row, width, kFill, kFieldAttr);
      }
      // Behind a full field the character is dropped.
      if (CursorPos <= width) {
        if (CursorPos > TextLength) {
          ++TextLength;
        } else if (InsertMode) {
          // In a full field the last character is pushed out: width 3, "abc" and x at position 2
          // give "axb". Copying runs downwards so that no cell is overwritten before it has moved.
          if (TextLength < width) ++TextLength;
          for (int i = TextLength - 1; i >= CursorPos; --i) field.CopyCell(i, i + 1);
        }
        field.SetChar(CursorPos, static_cast<char>(code));
        ++CursorPos;
      }
    }
    FirstKey = false;
    // Replaces the proposal's colour after the first key and evens out the attributes CopyCell
    // moved along.
    screen.PaintBar(column, row, width, kFieldAttr);
  }

  if (ended == key::kReturn) {
    PString result;
    for (int p = 1; p <= TextLength; ++p) result += field.Char(p);
    text = result;
  }
  // An over-long text passed in and kept by Esc is shown only as far as the field goes.
  const int shown = std::min<int>(text.size(), std::max(width, 0));
  screen.WriteAt(column, row, text.Left(static_cast<std::size_t>(shown)), kFinalAttr);
  // Turns the remaining fill characters into blanks.
  screen.FillRow(column + shown, row, width - shown, ' ', kFinalAttr);
  // Insert mode may have left the tall cursor.
  screen.SetCursorShape(bottom - 2, bottom);
  return ended;
}

}  // namespace textui
