/*
 * Runs the main menu: draw it, let the user choose, carry out the choice, and start again until
 * Quit. DrawMenu builds each line from the current settings, ChooseItem moves the bar and leaves
 * its result in program.menu.Selected, and RunMainMenu acts on that index. The screens called from
 * here clear the display, so the menu is drawn afresh in each round, which also shows the settings
 * they changed.
 */
#include "shell/main_menu.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/generation.h"
#include "platform/i18n.h"
#include "shell/file_choice.h"
#include "shell/help.h"
#include "shell/output_medium.h"
#include "shell/title_bar.h"

namespace shell {

namespace {

constexpr std::uint8_t kNormalAttr = 7;
constexpr std::uint8_t kBarAttr = 112;

// The values are positions in kItems. A new item needs the same place in both lists, and
// MenuState::ItemCount has to grow with them, since the frame and the wrap-around use that count
// and not kItems.size().
enum MenuItem : std::int16_t { kHelp, kDepth, kPattern, kRun, kMedium, kInvert, kQuit };

struct ItemText {
  char key;
  PString text;
  const PString Settings::*value;  // appended setting, or none
  std::string_view closing;
};

constexpr std::array<ItemText, 7> kItems = {{
    {'H', platform::TrNoop(" <H>ilfe.......Informationen zu diesem Programm"_cp), nullptr, ""},
    {'T', platform::TrNoop(" <T>iefe.......Tiefenbild aussuchen ("_cp), &Settings::DepthName, ")"},
    {'M', platform::TrNoop(" <M>uster......Muster aussuchen ("_cp), &Settings::PatternName, ")"},
    {'B', platform::TrNoop(" <B>erechnen...Orbel-3D Bild Berechnung starten"_cp), nullptr, ""},
    {'S', platform::TrNoop(" <S>peichern...Ausgabemedium bestimmen ("_cp),
     &Settings::OutputMediumText, ")"},
    {'I', platform::TrNoop(" <I>nvers......Höhen- und Tiefendarstellung ist "_cp),
     &Settings::InvertText, ""},
    {'Q', platform::TrNoop(" <Q>uit........Programmabbruch"_cp), nullptr, ""},
}};

// The item's text with its current setting. A setting too long for the line (a long file
// name) is cut and marked with "~", so the line ends under the highlight bar, well inside
// the frame; the setting itself stays whole.
PString ItemLine(const ItemText& item, const Settings& settings, std::size_t room) {
  PString line = platform::Tr(item.text);
  if (item.value == nullptr) return line;
  const std::string_view value = (settings.*item.value).view();
  const std::size_t fixed = line.size() + item.closing.size();
  if (fixed + value.size() <= room) {
    line += value;
  } else {
    // With room 68, a fixed part of 38 and a value of 40 characters, keep is 68 - 38 - 1 = 29, and
    // with the "~" the line is 68 long. Where room is too small, the test avoids an unsigned wrap
    // below zero, and "~" alone stands for the value.
    const std::size_t keep = room > fixed + 1 ? room - fixed - 1 : 0;
    line += value.substr(0, keep);
    line += '~';
  }
  line += item.closing;
  return line;
}

void DrawMenu(Program& program) {
  platform::Console& console = program.machine.console;
  textui::TextScreen& text = program.text;
  const MenuState& m = program.menu;

  console.TextAttr = console.NormAttr();
  console.ClrScr();
  text.WriteAt(1, 1, TitleBar, kBarAttr);
  text.DrawFrame(m.LeftColumn - 3, m.TopRow - 5, m.LeftColumn + m.BarWidth + 2,
                 2 * m.ItemCount + m.TopRow, kNormalAttr, textui::FrameDouble);
  text.WriteAt(m.LeftColumn, m.TopRow - 3,
               platform::Tr(" Gewünschten Menüpunkt selektieren und <Return> drücken!"_cp),
               kNormalAttr);
  // A negative width would become a huge size_t and switch the cutting off, so it counts as 0.
  const auto room = static_cast<std::size_t>(std::max<int>(m.BarWidth, 0));
  for (std::size_t i = 0; i < kItems.size(); ++i) {
    text.WriteAt(m.LeftColumn, m.TopRow + 2 * static_cast<int>(i),
                 ItemLine(kItems[i], program.settings, room), kNormalAttr);
  }
  text.FillRow(1, 25, platform::kColumns, ' ', kBarAttr);
}

// Moves the bar by keys until an item is to be carried out; it is then in Selected.
void ChooseItem(Program& program) {
  namespace key = platform::key;
  MenuState& m = program.menu;
  textui::TextScreen& text = program.text;
  platform::Keyboard& keyboard = program.machine.keyboard;

  for (;;) {
    text.SetCursorShape(32, 32);
    // row is fixed before the key is read, so the second PaintBar clears the bar where it was
    // drawn, whatever Selected becomes afterwards.
    const int row = m.TopRow + 2 * m.Selected;
    text.PaintBar(m.LeftColumn, row, m.BarWidth, kBarAttr);
    program.LastKey = keyboard.ReadKey();
    text.PaintBar(m.LeftColumn, row, m.BarWidth, kNormalAttr);

    const std::uint8_t code = platform::UpCase(program.LastKey);
    if (code == key::kReturn) return;
    if (code == key::kExtended) {
      // A scan code, never a letter: Up is 72, the code of "H".
      program.LastKey = keyboard.ReadKey();
      switch (program.LastKey) {
        case key::kF1:
          // F1 carries out the help item at once, without Return.
          m.Selected = kHelp;
          return;
        case key::kHome:
          m.Selected = 0;
          break;
        case key::kEnd:
          m.Selected = static_cast<std::int16_t>(m.ItemCount - 1);
          break;
        case key::kUp:
          // ItemCount - 1 is added because -1 % 7 would be -1 in C++. From item 0 this gives (0 +
          // 7 - 1) % 7 = 6, the last one.
          m.Selected = static_cast<std::int16_t>((m.Selected + m.ItemCount - 1) % m.ItemCount);
          break;
        case key::kDown:
          m.Selected = static_cast<std::int16_t>((m.Selected + 1) % m.ItemCount);
          break;
        default:
          break;
      }
      continue;
    }
    const auto item = std::find_if(kItems.begin(), kItems.end(),
                                   [code](const ItemText& it) { return it.key == code; });
    // A letter only moves the bar; Return is still needed. With the default layout "b" becomes
    // "B", finds item 3 and puts the bar in row 8 + 2 * 3 = 14. A key that belongs to no item
    // changes nothing.
    if (item != kItems.end()) m.Selected = static_cast<std::int16_t>(item - kItems.begin());
  }
}

}  // namespace

void RunMainMenu(Program& program) {
  for (;;) {
    DrawMenu(program);
    ChooseItem(program);
    switch (program.menu.Selected) {
      case kHelp:
        ShowHelp(program);
        break;
      case kDepth:
        ChooseDepthFile(program);
        break;
      case kPattern:
        ChoosePatternFile(program);
        break;
      case kRun:
        engine::GenerationRun(program.engine);
        break;
      case kMedium:
        ChooseOutputMedium(program);
        break;
      case kInvert:
        ToggleInvert(program);
        break;
      case kQuit:
        return;
      default:
        break;
    }
  }
}

void ToggleInvert(Program& program) {
  Settings& s = program.settings;
  // Flag and text have to change together, since the menu line shows InvertText and not
  // InvertDepth.
  s.InvertDepth = !s.InvertDepth;
  s.InvertText = s.InvertDepth ? platform::Tr("invertiert"_cp) : platform::Tr("normal"_cp);
}

}  // namespace shell
