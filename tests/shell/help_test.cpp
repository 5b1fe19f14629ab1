#include "shell/help.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "support/menu_rig.h"

namespace {

namespace key = platform::key;
using platform::virt::VirtualScreen;
using testsupport::AttributeMap;
using testsupport::GoldenRows;
using testsupport::MenuRig;
using testsupport::ScreenRows;

constexpr std::string_view kHelpScreen = R"(
   ORBEL-3D      Version 1.0

  Das Programm ORBEL-3D erzeugt Autostereogramme. Hierzu werden zwei
  Eingabebilder im PCX-Format benötigt:

  1. Ein Muster, das für das vordergründige Erscheinungsbild des
     Autostereogramms sorgt. Diese Datei sollte im Verzeichnis MUSTER liegen.

  2. Ein Bild, das die im Autostereogramm versteckte Tiefeninformation enthält.
     Die Graustufe jedes Pixels entspricht seiner späteren Tiefe (je dunkler,
     desto tiefer). Diese Tiefenbilddatei sollte im Verzeichnis TIEFE liegen.

  Es empfiehlt sich, zunächst Autostereogramme mit den mitgelieferten
  Beispieldateien (z.B. MUSTER.PCX und TIEFE.PCX) zu erzeugen. Eigene
  Bilder können Sie mit jedem Zeichenprogramm malen, das im
  PCX-Format abspeichern kann.

  Das erzeugte Bild kann wahlweise auf dem Monitor ausgegeben werden oder
  als PCX-Datei im Verzeichnis ORBEL abgespeichert werden.

  Durch die Cursortasten oder durch Eingabe des Kennbuchstabens in der
  Klammer können Sie einen Menüpunkt selektieren. Mit der Returntaste
  wird der entsprechende  Menüpunkt ausgeführt.

   Zurück ins Hauptmenü mit <Esc>)";

// Title and status rows in 112, everything else in the console's normal attribute.
std::vector<std::string> HelpAttrs(char normal) {
  std::vector<std::string> rows(25, std::string(80, normal));
  rows.front() = rows.back() = std::string(80, '#');
  return rows;
}

TEST(Help, ScreenMatchesItsPictureAndLeavesTheCursorInRow24) {
  MenuRig rig;
  rig.program->text.SetCursorShape(32, 32);  // as the menu leaves it
  rig.Keys().Esc();
  shell::ShowHelp(*rig.program);
  ASSERT_EQ(rig.Seen().size(), 1u);
  const VirtualScreen& help = rig.Seen()[0];
  EXPECT_EQ(ScreenRows(help), GoldenRows(kHelpScreen));
  EXPECT_EQ(AttributeMap(help, 7), HelpAttrs('.'));
  EXPECT_EQ(rig.console->WhereX(), 1);
  EXPECT_EQ(rig.console->WhereY(), 24);
  // The cursor shape is left as it was.
  EXPECT_EQ(rig.vm.screen.cursorShapes.size(), 1u);
  EXPECT_EQ(rig.program->LastKey, key::kEsc);
}

TEST(Help, OnlyEscLeavesAndEveryOtherKeyChangesNothing) {
  MenuRig rig;
  rig.Keys().Return().Extended(key::kF1).Type("hHqQ x1");
  for (const std::uint8_t scan : {key::kUp, key::kDown, key::kHome, key::kEnd, key::kLeft,
                                  key::kRight, key::kPgUp, key::kPgDn, key::kIns, key::kDel})
    rig.Keys().Extended(scan);
  rig.Keys().Code(key::kBackspace).Code(0x81 /* ü */).Esc();
  const std::size_t reads = rig.Keys().Pending();
  shell::ShowHelp(*rig.program);
  ASSERT_EQ(rig.Seen().size(), reads);
  for (std::size_t i = 0; i < reads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ScreenRows(rig.Seen()[i]), GoldenRows(kHelpScreen));
    EXPECT_EQ(AttributeMap(rig.Seen()[i], 7), HelpAttrs('.'));
  }
  EXPECT_TRUE(rig.Keys().Empty());
}

TEST(Help, TextAndBackgroundTakeTheConsolesNormalAttributeWhileTheBarsKeep112) {
  for (const std::uint8_t normal : {std::uint8_t{0x1E}, std::uint8_t{0x02}}) {
    SCOPED_TRACE(static_cast<int>(normal));
    MenuRig rig(normal);
    rig.Keys().Esc();
    shell::ShowHelp(*rig.program);
    ASSERT_EQ(rig.Seen().size(), 1u);
    EXPECT_EQ(ScreenRows(rig.Seen()[0]), GoldenRows(kHelpScreen));
    EXPECT_EQ(AttributeMap(rig.Seen()[0], normal), HelpAttrs('n'));
  }
}

TEST(Help, FromTheMenuEscBringsBackTheMenuWithTheBarOnItem0) {
  MenuRig rig;
  rig.Keys().Type("B").Extended(key::kF1).Type("x").Esc().Type("Q").Return();
  rig.Run();
  ASSERT_EQ(rig.Seen().size(), 7u);
  EXPECT_EQ(ScreenRows(rig.Seen()[3]), GoldenRows(kHelpScreen));
  const VirtualScreen& back = rig.Seen()[5];
  EXPECT_EQ(back.RowText(3).substr(0, 6), "   ╔");
  EXPECT_EQ(back.AttrAt(7, 8), 112);
  EXPECT_EQ(back.AttrAt(7, 14), 7);
  EXPECT_EQ(rig.program->menu.Selected, 6);
}

}  // namespace
