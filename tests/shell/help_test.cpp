/*
 * Compares the help screen with stored pictures while a script supplies the keys. Each test queues
 * its keys first, then calls ShowHelp directly or goes through the menu, and afterwards looks at
 * the screens the rig has kept, one for each key code read. Characters and attributes are checked
 * separately.
 */
#include "shell/help.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "shell/golden/screens.h"
#include "support/menu_rig.h"

namespace {

namespace key = platform::key;
using platform::virt::VirtualScreen;
using testsupport::AttributeMap;
using testsupport::MenuRig;
using testsupport::ScreenRows;

// Title and status rows in 112, everything else in the console's normal attribute.
std::vector<std::string> HelpAttrs(char normal) {
  std::vector<std::string> rows(25, std::string(80, normal));
  rows.front() = rows.back() = std::string(80, '#');
  return rows;
}

TEST(Help, ScreenMatchesItsPictureAndLeavesTheCursorInRow24) {
  MenuRig rig;
  // This call accounts for the single entry expected in cursorShapes below; a second entry would
  // mean that ShowHelp had set a shape itself.
  rig.program->text.SetCursorShape(32, 32);  // as the menu leaves it
  rig.Keys().Esc();
  shell::ShowHelp(*rig.program);
  ASSERT_EQ(rig.Seen().size(), 1u);
  const VirtualScreen& help = rig.Seen()[0];
  EXPECT_EQ(ScreenRows(help), golden::Rows(golden::kHelp));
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
  // Counted before the run, because reading empties the queue. An extended key is two codes, so F1
  // alone accounts for two reads and two screens.
  const std::size_t reads = rig.Keys().Pending();
  shell::ShowHelp(*rig.program);
  ASSERT_EQ(rig.Seen().size(), reads);
  for (std::size_t i = 0; i < reads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ScreenRows(rig.Seen()[i]), golden::Rows(golden::kHelp));
    EXPECT_EQ(AttributeMap(rig.Seen()[i], 7), HelpAttrs('.'));
  }
  EXPECT_TRUE(rig.Keys().Empty());
}

TEST(Help, TextAndBackgroundTakeTheConsolesNormalAttributeWhileTheBarsKeep112) {
  for (const std::uint8_t normal : {std::uint8_t{0x1E}, std::uint8_t{0x02}}) {
    SCOPED_TRACE(static_cast<int>(normal));
    MenuRig rig(normal);
    // 112 differs from both normal attributes tried here, so text that merely took over the old
    // TextAttr would show in the map.
    rig.console->TextAttr = 112;  // whatever the screen before left behind
    rig.Keys().Esc();
    shell::ShowHelp(*rig.program);
    ASSERT_EQ(rig.Seen().size(), 1u);
    EXPECT_EQ(ScreenRows(rig.Seen()[0]), golden::Rows(golden::kHelp));
    EXPECT_EQ(AttributeMap(rig.Seen()[0], normal), HelpAttrs('n'));
  }
}

TEST(Help, FromTheMenuEscBringsBackTheMenuWithTheBarOnItem0) {
  MenuRig rig;
  // Seven codes: "B", 0 and 59 for F1, "x", Esc, "Q", Return. Screens 3 and 4 are therefore the
  // help screen, and screen 5 is the menu waiting for "Q".
  rig.Keys().Type("B").Extended(key::kF1).Type("x").Esc().Type("Q").Return();
  rig.Run();
  ASSERT_EQ(rig.Seen().size(), 7u);
  EXPECT_EQ(ScreenRows(rig.Seen()[3]), golden::Rows(golden::kHelp));
  const VirtualScreen& back = rig.Seen()[5];
  EXPECT_EQ(back.RowText(3).substr(0, 6), "   ╔");
  // Row 8 holds item 0; row 14 holds item 3, which "B" had chosen.
  EXPECT_EQ(back.AttrAt(7, 8), 112);
  EXPECT_EQ(back.AttrAt(7, 14), 7);
  EXPECT_EQ(rig.program->menu.Selected, 6);
}

}  // namespace
