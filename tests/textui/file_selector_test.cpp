#include "textui/file_selector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/virtual/virtual_machine.h"
#include "support/temp_dir.h"
#include "textui/file_selector_detail.h"

namespace {

using platform::operator""_cp;
using platform::PString;
using namespace textui::selector;
namespace key = platform::key;

std::string Str(const PString& s) {
  return std::string(s.view());
}

// Screen cell of the name in page cell (c, r).
int NameColumn(int c) {
  return 16 * c + 11;
}
int NameRow(int r) {
  return r + 3;
}

class SelectorTest : public ::testing::Test {
 protected:
  void SetUp() override { text.InitTextScreen(); }

  // The DOS form of the working directory, e.g. "C:\tmp\orbel-test-ab12cd".
  std::string Here() { return Str(vm.files.GetDir(0)); }

  PString Select(const PString& mask, const PString& start) {
    return textui::SelectFile(text, mask, start, name);
  }

  // The names of the page as the screen shows them, cell by cell, trailing blanks cut.
  std::string Shown(int c, int r) {
    std::string s = vm.screen.TextAt(NameColumn(c), NameRow(r), 13);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  std::string Title() { return vm.screen.TextAt(9, 3, 64); }

  // Where the bar stands: the cell whose first cell has attribute 15.
  std::pair<int, int> Bar() {
    for (int r = 1; r <= 8; ++r)
      for (int c = 0; c < 4; ++c)
        if (vm.screen.AttrAt(16 * c + 10, r + 3) == kAttrBar) return {c, r};
    return {-1, -1};
  }

  testsupport::TempDir dir;
  platform::virt::VirtualMachine vm;
  textui::TextScreen text{vm.machine};
  PString name = "ALT.PCX"_cp;
};

// A list of n files F0001.PCX ... in order, optionally with ".." at the end.
DirList MakeList(int n, bool parent = false) {
  DirList list;
  for (int i = 1; i <= n; ++i) {
    auto e = std::make_unique<DirEntry>();
    char buf[32];
    std::snprintf(buf, sizeof buf, "F%04d.PCX", i);
    e->Name = PString(buf);
    e->Attr = platform::attr::kArchive;
    InsertSorted(list, std::move(e));
  }
  if (parent) {
    auto e = std::make_unique<DirEntry>();
    e->Name = PString("..");
    e->Attr = platform::attr::kDirectory;
    InsertSorted(list, std::move(e));
  }
  return list;
}

std::vector<std::string> Names(const DirList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(Str(e->Name));
  return out;
}

// ----- the list: filter and order -----

TEST(InsertSorted, OrdersByUnsignedBytesWithParentLast) {
  struct Case {
    std::vector<std::string> inserted;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"..", "B", "A"}, {"A", "B", ".."}},  // ".." first in stays last
      {{"B", "..", "A"}, {"A", "B", ".."}},
      {{"ABC", "AB", "A"}, {"A", "AB", "ABC"}},                        // a prefix comes first
      {{"a", "B", "_", "A"}, {"A", "B", "_", "a"}},                    // case by code, not folded
      {{"\x81X", "zz", "..", ".git"}, {".git", "zz", "\x81X", ".."}},  // bytes unsigned
      {{}, {}},
  };
  for (const Case& c : cases) {
    DirList list;
    for (const auto& n : c.inserted) {
      auto e = std::make_unique<DirEntry>();
      e->Name = PString(n);
      InsertSorted(list, std::move(e));
    }
    EXPECT_EQ(Names(list), c.expected);
  }
}

TEST(InsertSorted, EqualNamesGoBehindTheExistingOne) {
  DirList list;
  for (std::int32_t size : {1, 2, 3}) {
    auto e = std::make_unique<DirEntry>();
    e->Name = PString(size == 2 ? "A" : "B");
    e->Size = size;
    InsertSorted(list, std::move(e));
  }
  auto e = std::make_unique<DirEntry>();
  e->Name = PString("B");
  e->Size = 4;
  InsertSorted(list, std::move(e));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1]->Size, 1);
  EXPECT_EQ(list[2]->Size, 3);
  EXPECT_EQ(list[3]->Size, 4);
}

TEST(AcceptEntry, MasksAndTheDotEntry) {
  struct Case {
    const char* name;
    std::uint8_t attr, required, excluded;
    bool accepted;
  };
  const Case cases[] = {
      {"A.PCX", 32, 255, 30, true},  {"A.PCX", 33, 255, 30, true},    // archive, read-only
      {"A.PCX", 0, 255, 30, true},   {".H.PCX", 34, 255, 30, false},  // hidden
      {"P.PCX", 4, 255, 30, false},  {"D.PCX", 16, 255, 30, false},   // system, directory
      {"SUB", 16, 16, 255, true},    {".HID", 18, 16, 255, true},     // hidden directory
      {"..", 16, 16, 255, true},     {".", 16, 16, 255, false},
      {"A.PCX", 32, 16, 255, false}, {"SYS", 20, 16, 255, true},
  };
  for (const Case& c : cases) {
    platform::SearchRec rec;
    rec.Name = PString(c.name);
    rec.Attr = c.attr;
    EXPECT_EQ(AcceptEntry(rec, c.required, c.excluded), c.accepted)
        << c.name << " attr " << int(c.attr);
  }
}

TEST_F(SelectorTest, ListsMatchingFilesAndAllSubdirectoriesInOrder) {
  dir.MakeDirs("TIEFE/sub");
  dir.MakeDirs("TIEFE/.versteckt");
  dir.MakeDirs("TIEFE/Ordner.PCX");  // a directory that matches the mask: listed once
  for (const char* f : {"b.PCX", "A.pcx", "a.PCX", "Zeta.PCX", ".hidden.PCX", "notes.txt"})
    dir.WriteFile(std::string("TIEFE/") + f, "x");
  dir.WriteFile("TIEFE/nur.pcx", "x");
  std::filesystem::permissions(dir.path() / "TIEFE/nur.pcx", std::filesystem::perms::owner_read);
  ASSERT_EQ(mkfifo((dir.path() / "TIEFE/rohr.PCX").c_str(), 0600), 0);  // a system file

  const std::string browse = Here() + "\\TIEFE";
  DirList list;
  BuildDirList(vm.files, browse + "\\*.PCX", kAnyMask, kExcludeForFiles, list);
  BuildDirList(vm.files, browse + "\\*.*", platform::attr::kDirectory, kAnyMask, list);
  EXPECT_EQ(Names(list), (std::vector<std::string>{".versteckt", "A.pcx", "Ordner.PCX", "Zeta.PCX",
                                                   "a.PCX", "b.PCX", "nur.pcx", "sub", ".."}));
  ASSERT_EQ(list.size(), 9u);
  EXPECT_NE(list[0]->Attr & platform::attr::kHidden, 0);
  EXPECT_NE(list[2]->Attr & platform::attr::kDirectory, 0);
  EXPECT_NE(list[6]->Attr & platform::attr::kReadOnly, 0);
  EXPECT_EQ(list[1]->Size, 1);
}

TEST_F(SelectorTest, RootHasNoParentAndMissingDirectoryListsNothing) {
  DirList list;
  BuildDirList(vm.files, "C:\\*.*", platform::attr::kDirectory, kAnyMask, list);
  EXPECT_FALSE(list.empty());
  for (const auto& e : list) EXPECT_NE(Str(e->Name), "..");
  FreeDirList(list);
  BuildDirList(vm.files, Here() + "\\FEHLT\\*.*", platform::attr::kDirectory, kAnyMask, list);
  EXPECT_TRUE(list.empty());
}

// ----- names as shown -----

TEST(PadName, PutsTheDotInTheNinthPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {"TIEFE.PCX", "TIEFE   .PCX"},
      {"A.B", "A       .B"},
      {"ABCDEFGH.PCX", "ABCDEFGH.PCX"},
      {"ABCDEFGHI.PC", "ABCDEFGHI.PC"},
      {"..", ".."},
      {".versteckt", ".versteckt"},
      {"OHNEPUNKT", "OHNEPUNKT"},
      {"AB.CDEFGHIJ", "AB      .CDE"},
      {"", ""},
      {"A.B.C", "A       .B.C"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Str(PadName(PString(in))), out) << in;
}

TEST(DisplayForm, DirectoriesFilesAndLongNamesWithTheirBars) {
  struct Case {
    const char* name;
    std::uint8_t attr;
    const char* shown;
    const char* bar;
  };
  const Case cases[] = {
      {"TIEFE.PCX", 32, "TIEFE   .PCX", " TIEFE   .PCX "},
      {"SUB", 16, "SUB\\", " SUB\\         "},
      {"..", 16, "..\\", " ..\\          "},
      {"ABCDEFGH.PCX", 16, "ABCDEFGH.PCX\\", " ABCDEFGH.PCX\\"},
      {"Ein sehr langer Name.pcx", 32, "Ein sehr la~", " Ein sehr la~ "},
      {"ab.sehrlangeendung", 32, "ab      .se~", " ab      .se~ "},
      {"ein_langer_ordner", 16, "ein_langer_~\\", " ein_langer_~\\"},
      {"X.PC", 32, "X       .PC", " X       .PC  "},
  };
  for (const Case& c : cases) {
    DirEntry e;
    e.Name = PString(c.name);
    e.Attr = c.attr;
    EXPECT_EQ(Str(DisplayForm(e)), c.shown) << c.name;
    EXPECT_EQ(Str(BarText(e)), c.bar) << c.name;
    EXPECT_EQ(Str(e.Name), c.name);  // the whole name stays for the path
  }
}

// ----- the window -----

TEST_F(SelectorTest, WindowLayoutAndRestoredConsole) {
  dir.MakeDirs("TIEFE/UNTER");
  dir.WriteFile("TIEFE/BILD.PCX", "x");
  dir.WriteFile("TIEFE/ZWEI.PCX", "x");
  text.WriteAt(1, 15, "bleibt", 7);
  vm.console.Window(2, 2, 79, 24);
  vm.console.GotoXY(5, 6);
  vm.console.TextAttr = 7;
  vm.keyboard.Extended(key::kRight).Esc();

  EXPECT_EQ(Str(Select("*.PCX"_cp, "\\TIEFE"_cp)), "");
  EXPECT_EQ(Str(name), "ALT.PCX");  // nothing was chosen

  // Frame, attribute 112 everywhere on it.
  EXPECT_EQ(vm.screen.TextAt(8, 3, 1), "╒");
  EXPECT_EQ(vm.screen.TextAt(73, 3, 1), "╕");
  EXPECT_EQ(
      vm.screen.TextAt(8, 12, 66), "╘" + [] {
        std::string s;
        for (int i = 0; i < 64; ++i) s += "═";
        return s;
      }() + "╛");
  for (int r = 4; r <= 11; ++r) {
    EXPECT_EQ(vm.screen.TextAt(8, r, 1), "│");
    EXPECT_EQ(vm.screen.TextAt(73, r, 1), "│");
  }
  for (int r = 3; r <= 12; ++r)
    for (int c = 8; c <= 73; ++c)
      if (!(r == 4 && c >= 26 && c < 40)) {
        ASSERT_EQ(vm.screen.AttrAt(c, r), kAttrSelector) << c << "," << r;
      }
  EXPECT_EQ(vm.screen.AttrAt(7, 3), 0);
  EXPECT_EQ(vm.screen.AttrAt(74, 12), 0);
  EXPECT_EQ(vm.screen.TextAt(1, 15, 6), "bleibt");

  // Title centred on the top line.
  const std::string title = " " + Here() + "\\TIEFE\\*.PCX ";
  ASSERT_LE(title.size(), 60u);
  const int at = 8 + (65 - static_cast<int>(title.size())) / 2;
  EXPECT_EQ(vm.screen.TextAt(at, 3, static_cast<int>(title.size())), title);
  EXPECT_EQ(vm.screen.TextAt(at - 1, 3, 1), "═");
  EXPECT_EQ(vm.screen.TextAt(at + static_cast<int>(title.size()), 3, 1), "═");

  // Names at screen column 16c + 11, the bar from column 16c + 10, 14 cells in 15.
  EXPECT_EQ(vm.screen.TextAt(11, 4, 13), "BILD    .PCX ");
  EXPECT_EQ(vm.screen.TextAt(26, 4, 14), " UNTER\\       ");
  EXPECT_EQ(vm.screen.TextAt(43, 4, 13), "ZWEI    .PCX ");
  EXPECT_EQ(vm.screen.TextAt(59, 4, 4), "..\\ ");
  for (int c = 26; c < 40; ++c) EXPECT_EQ(vm.screen.AttrAt(c, 4), kAttrBar) << c;
  EXPECT_EQ(vm.screen.AttrAt(10, 4), kAttrSelector);  // the first bar was taken away
  EXPECT_EQ(vm.screen.TextAt(9, 5, 64), std::string(64, ' '));

  EXPECT_EQ(vm.console.WindowLeft(), 2);
  EXPECT_EQ(vm.console.WindowTop(), 2);
  EXPECT_EQ(vm.console.WindowRight(), 79);
  EXPECT_EQ(vm.console.WindowBottom(), 24);
  EXPECT_EQ(vm.console.WhereX(), 5);
  EXPECT_EQ(vm.console.WhereY(), 6);
  EXPECT_EQ(vm.console.TextAttr, 7);
}

TEST_F(SelectorTest, TitleOnlyForPatternsUpToFiftyEightCharacters) {
  // The pattern is Here() + "\" + sub + "\*.PCX"; make it 58 and 59 long.
  const int base = static_cast<int>(Here().size()) + 1 + 6;
  ASSERT_LT(base, 57) << "temporary directory too deep for this test";
  for (const int length : {58, 59}) {
    const std::string sub(static_cast<std::size_t>(length - base), 'd');
    dir.MakeDirs(sub);
    dir.WriteFile(sub + "/A.PCX", "x");
    vm.screen.memory.fill(0);
    vm.keyboard.Esc();
    Select("*.PCX"_cp, PString("\\" + sub));
    const std::string top = vm.screen.TextAt(9, 3, 64);
    if (length == 58) {
      const std::string title = " " + Here() + "\\" + sub + "\\*.PCX ";
      EXPECT_EQ(vm.screen.TextAt(10, 3, 60), title);
    } else {
      std::string line;
      for (int i = 0; i < 64; ++i) line += "═";
      EXPECT_EQ(top, line);
    }
  }
}

// ----- paging, on lists without a directory behind them -----

class PagingTest : public SelectorTest {
 protected:
  // Runs ChooseEntry over the list with the keys scripted; returns the chosen name.
  std::string Choose(DirList& list) {
    DirEntry* e = ChooseEntry(text, "T"_cp, list);
    return e ? Str(e->Name) : "<none>";
  }
  void Keys(std::initializer_list<std::uint8_t> scans) {
    for (auto s : scans) vm.keyboard.Extended(s);
  }
  void Repeat(std::uint8_t scan, int times) {
    for (int i = 0; i < times; ++i) vm.keyboard.Extended(scan);
  }
  static std::string Entry(int i) {  // 1-based
    char buf[32];
    std::snprintf(buf, sizeof buf, "F%04d.PCX", i);
    return buf;
  }
  static std::string ShownEntry(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "F%04d   .PCX", i);
    return buf;
  }
};

TEST_F(PagingTest, ThirtyThreeEntriesScrollOneRowAndBarMovesLeft) {
  DirList list = MakeList(33);
  Keys({key::kRight, key::kRight, key::kRight});
  Repeat(key::kDown, 8);  // seven to the bottom row, the eighth scrolls
  vm.keyboard.Return();
  EXPECT_EQ(Choose(list), Entry(33));
  EXPECT_EQ(Shown(0, 1), ShownEntry(5));
  EXPECT_EQ(Shown(3, 7), ShownEntry(32));
  EXPECT_EQ(Shown(0, 8), ShownEntry(33));
  EXPECT_EQ(Shown(1, 8), "");
  EXPECT_EQ(Bar(), std::make_pair(0, 8));

  // Down once more: nothing below, no further page.
  Repeat(key::kDown, 10);
  vm.keyboard.Return();
  EXPECT_EQ(Choose(list), Entry(33));
}

TEST_F(PagingTest, RightAndLeftStepOneEntryThroughEveryPage) {
  for (const int n : {1, 5, 32, 33, 37, 300, 1001}) {
    DirList list = MakeList(n, true);
    const int total = n + 1;
    Repeat(key::kRight, total + 3);  // beyond the end: no key leaves the list
    vm.keyboard.Return();
    EXPECT_EQ(Choose(list), "..") << n;
    const int back = std::min(total - 1, 70);
    Keys({key::kEnd});
    Repeat(key::kLeft, back);
    vm.keyboard.Return();
    EXPECT_EQ(Choose(list), Entry(total - back)) << n;
    for (const int k : {31, 32, 33, 100, 283, 284, 285, 299}) {
      if (k >= total) continue;
      Repeat(key::kRight, k);
      vm.keyboard.Return();
      EXPECT_EQ(Choose(list), k + 1 == total ? ".." : Entry(k + 1)) << n << " right " << k;
    }
  }
}

TEST_F(PagingTest, AcrossPageEdges) {
  DirList list = MakeList(40);
  // Right on the last cell of a full page: one row down, the entry just after.
  Repeat(key::kRight, 32);
  vm.keyboard.Return();
  EXPECT_EQ(Choose(list), Entry(33));
  EXPECT_EQ(Shown(0, 1), ShownEntry(5));
  EXPECT_EQ(Bar(), std::make_pair(0, 8));

  // Left on the first cell of a page with rows above: the entry just before.
  Repeat(key::kRight, 32);
  Repeat(key::kUp, 7);
  Keys({key::kLeft});
  vm.keyboard.Return();
  EXPECT_EQ(Choose(list), Entry(4));
  EXPECT_EQ(Shown(0, 1), ShownEntry(1));
  EXPECT_EQ(Bar(), std::make_pair(3, 1));

  // Up on the top row scrolls with the bar staying there; on the first page it does nothing.
  Repeat(key::kRight, 32);
  Repeat(key::kUp, 9);
  vm.keyboard.Return();
  EXPECT_EQ(Choose(list), Entry(1));
  Keys({key::kLeft, key::kUp});
  vm.keyboard.Return();
  EXPECT_EQ(Choose(list), Entry(1));
}

TEST_F(PagingTest, EndAndHomeBeyondTheEightBitLimit) {
  for (const int n : {30, 33, 284, 285, 300, 1200}) {
    DirList list = MakeList(n, true);
    const int total = n + 1;
    Keys({key::kEnd});
    vm.keyboard.Return();
    EXPECT_EQ(Choose(list), "..") << n;
    const int maxScroll = MaxScrollRowFor(total);
    EXPECT_EQ(Shown(0, 1), ShownEntry(4 * maxScroll + 1)) << n;
    const int lastIndex = total - 1 - 4 * maxScroll;  // the ".." cell on the page
    EXPECT_EQ(Bar(), std::make_pair(lastIndex % 4, lastIndex / 4 + 1)) << n;
    EXPECT_EQ(Shown(lastIndex % 4, lastIndex / 4 + 1), "..\\");
    Keys({key::kEnd, key::kHome});
    vm.keyboard.Return();
    EXPECT_EQ(Choose(list), Entry(1)) << n;
  }
  EXPECT_EQ(MaxScrollRowFor(284), 63);
  EXPECT_EQ(MaxScrollRowFor(300), 67);
  EXPECT_EQ(MaxScrollRowFor(32), 0);
  EXPECT_EQ(MaxScrollRowFor(33), 1);
}

TEST_F(PagingTest, PageKeysAtTheEnds) {
  DirList list = MakeList(300);
  // PgUp on the first page: unchanged, the bar keeps its cell.
  Keys({key::kRight, key::kDown, key::kPgUp});
  vm.keyboard.Return();
  EXPECT_EQ(Choose(list), Entry(6));
  EXPECT_EQ(Shown(0, 1), ShownEntry(1));

  // PgDn goes eight rows at a time and stops at the last page.
  Keys({key::kPgDn});
  vm.keyboard.Return();
  EXPECT_EQ(Choose(list), Entry(33));
  Repeat(key::kPgDn, 10);  // 8, 16, ... 64, then the last page at 67, and no further
  vm.keyboard.Return();
  EXPECT_EQ(Choose(list), Entry(4 * 67 + 1));
  EXPECT_EQ(Shown(0, 1), ShownEntry(269));
  EXPECT_EQ(Shown(3, 8), ShownEntry(300));

  // PgUp from the last page back to the first.
  Keys({key::kEnd});
  Repeat(key::kPgUp, 9);
  vm.keyboard.Return();
  EXPECT_EQ(Choose(list), Entry(32));
  EXPECT_EQ(Shown(0, 1), ShownEntry(1));

  // PgDn onto a last page whose bottom row is short: the bar moves left onto it.
  DirList short_list = MakeList(33);
  Keys({key::kRight, key::kRight});
  Repeat(key::kDown, 7);
  Keys({key::kPgDn});
  vm.keyboard.Return();
  EXPECT_EQ(Choose(short_list), Entry(33));
  Keys({key::kPgDn, key::kPgDn, key::kPgUp});
  vm.keyboard.Return();
  EXPECT_EQ(Choose(short_list), Entry(1));
}

TEST_F(PagingTest, OtherExtendedKeysLeaveTheBarAndScanCodesAreNoLetters) {
  DirList list = MakeList(10);
  Keys({key::kRight, key::kF1, key::kIns, 'C', 'c', key::kDel});
  vm.keyboard.Esc();
  EXPECT_EQ(Choose(list), "<none>");
  EXPECT_EQ(Bar(), std::make_pair(1, 1));
  EXPECT_EQ(Str(list[1]->Name), Entry(2));  // no drive change marker
}

// ----- browsing -----

TEST_F(SelectorTest, EntersDirectoriesAndReturnsTheWholePath) {
  dir.MakeDirs("TIEFE/Unter Ordner mit langem Namen");
  dir.WriteFile("TIEFE/Unter Ordner mit langem Namen/Ein sehr langes Bild.pcx", "x");
  vm.keyboard.Return().Return();
  const PString path = Select("*.PCX"_cp, "\\TIEFE"_cp);
  EXPECT_EQ(Str(path), Here() + "\\TIEFE\\Unter Ordner mit langem Namen\\Ein sehr langes Bild.pcx");
  EXPECT_EQ(Str(name), "Ein sehr langes Bild.pcx");
  EXPECT_EQ(Shown(0, 1), "Ein sehr la~");
  EXPECT_EQ(vm.screen.TextAt(10, 4, 14), " Ein sehr la~ ");
}

TEST_F(SelectorTest, ParentGoesUpAndEndReachesIt) {
  dir.MakeDirs("TIEFE");
  for (int i = 0; i < 40; ++i) dir.WriteFile("TIEFE/B" + std::to_string(100 + i) + ".PCX", "x");
  dir.WriteFile("OBEN.PCX", "x");
  // End puts the bar on "..", which only shows on the last page; up there choose OBEN.PCX.
  vm.keyboard.Extended(key::kEnd).Return().Return();
  const PString path = Select("*.PCX"_cp, "\\TIEFE"_cp);
  EXPECT_EQ(Str(path), Here() + "\\OBEN.PCX");
  EXPECT_EQ(Str(name), "OBEN.PCX");
}

TEST_F(SelectorTest, ParentOfAFirstLevelDirectoryIsTheRoot) {
  // From the root of C:, "\tmp" follows the drive directly; ".." there lists C:.
  struct Cwd {
    std::filesystem::path old = std::filesystem::current_path();
    ~Cwd() { std::filesystem::current_path(old); }
  } restore;
  std::filesystem::current_path("/");
  ASSERT_EQ(Here(), "C:\\");
  vm.keyboard.Extended(key::kEnd).Return().Esc();
  EXPECT_EQ(Str(Select("*.PCX"_cp, "\\tmp"_cp)), "");
  EXPECT_EQ(Str(name), "..");
  const std::string title = " C:\\*.PCX ";
  EXPECT_EQ(vm.screen.TextAt(8 + (65 - 10) / 2, 3, 10), title);
}

TEST_F(SelectorTest, MissingStartDirectoryDrawsNothing) {
  text.WriteAt(1, 1, "unverändert"_cp, 7);
  const platform::VideoMemory before = vm.screen.memory;
  vm.console.TextAttr = 9;
  EXPECT_EQ(Str(Select("*.PCX"_cp, "\\FEHLT"_cp)), "");
  EXPECT_EQ(Str(name), "ALT.PCX");
  EXPECT_TRUE(vm.screen.memory == before);
  EXPECT_EQ(vm.console.TextAttr, 9);
  EXPECT_EQ(vm.keyboard.Pending(), 0u);
}

TEST_F(SelectorTest, EscAfterEnteringKeepsTheLastName) {
  dir.MakeDirs("TIEFE/SUB");
  dir.WriteFile("TIEFE/SUB/X.PCX", "x");
  vm.keyboard.Return().Esc();
  EXPECT_EQ(Str(Select("*.PCX"_cp, "\\TIEFE"_cp)), "");
  EXPECT_EQ(Str(name), "SUB");
}

TEST_F(SelectorTest, DriveLetters) {
  dir.MakeDirs("TIEFE/SUB");
  dir.WriteFile("TIEFE/A.PCX", "x");
  dir.WriteFile("DA.PCX", "x");
  // C and c change to the current directory of C:, not to the start subdirectory.
  for (const char* letter : {"C", "c"}) {
    vm.keyboard.Type(letter).Return();
    EXPECT_EQ(Str(Select("*.PCX"_cp, "\\TIEFE"_cp)), Here() + "\\DA.PCX") << letter;
    EXPECT_EQ(Str(name), "DA.PCX");
  }
  vm.keyboard.Type("C").Esc();
  Select("*.PCX"_cp, "\\TIEFE"_cp);
  EXPECT_EQ(Str(name), "NewDrive = C");
  // Drives that do not exist, digits and punctuation change nothing.
  for (const char* other : {"A", "d", "Z", "z", "1", "!", " ", "\xc3\xa4"}) {
    vm.keyboard.Type(other).Return();
    EXPECT_EQ(Str(Select("*.PCX"_cp, "\\TIEFE"_cp)), Here() + "\\TIEFE\\A.PCX") << other;
  }
}

TEST_F(SelectorTest, ControlBytesInHostNamesAreShownAsCharacters) {
  // Linux names may hold BEL, BS, LF and CR; on the page they are characters of their
  // cells and move nothing, neither the other names nor the window's rows.
  dir.MakeDirs("TIEFE");
  const std::string names[] = {"A\aX.PCX", "B\bX.PCX", "C\nX.PCX", "D\rX.PCX"};
  for (const std::string& n : names) dir.WriteFile("TIEFE/" + n, "x");
  for (int i = 0; i < 24; ++i) dir.WriteFile("TIEFE/E" + std::to_string(10 + i) + ".PCX", "x");
  dir.WriteFile("TIEFE/Z\nLETZT.PCX", "x");  // the 29th entry, first cell of the bottom row
  // The bar ends on the LF name.
  vm.keyboard.Extended(key::kRight).Extended(key::kRight).Esc();
  EXPECT_EQ(Str(Select("*.PCX"_cp, "\\TIEFE"_cp)), "");

  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const std::string n = names[c];
    const std::string shown = n.substr(0, 3) + "     .PCX";
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(vm.screen.CharAt(NameColumn(c) + i, NameRow(1)),
                static_cast<std::uint8_t>(shown[static_cast<std::size_t>(i)]))
          << "cell " << i;
  }
  EXPECT_EQ(Shown(0, 2), "E10     .PCX");
  EXPECT_EQ(Shown(3, 7), "E33     .PCX");
  EXPECT_EQ(vm.screen.CharAt(NameColumn(0) + 1, NameRow(8)), '\n');
  EXPECT_EQ(vm.screen.TextAt(NameColumn(0) + 2, NameRow(8), 10), "LETZT .PCX");
  EXPECT_EQ(Shown(1, 8), "..\\");
  // The bar (on the LF name) was drawn over its own 14 cells only.
  EXPECT_EQ(vm.screen.CharAt(NameColumn(2), NameRow(1)), 'C');
  EXPECT_EQ(vm.screen.CharAt(NameColumn(2) + 1, NameRow(1)), '\n');
  for (int col = 9; col <= 72; ++col)
    EXPECT_EQ(vm.screen.AttrAt(col, NameRow(1)),
              col >= 16 * 2 + 10 && col < 16 * 2 + 24 ? kAttrBar : kAttrSelector)
        << col;
}

TEST_F(SelectorTest, AFileNamedLikeTheDriveMarkerIsAFile) {
  dir.MakeDirs("TIEFE");
  dir.WriteFile("TIEFE/NewDrive = C.pcx", "x");
  vm.keyboard.Return();
  EXPECT_EQ(Str(Select("*.PCX"_cp, "\\TIEFE"_cp)), Here() + "\\TIEFE\\NewDrive = C.pcx");
}

TEST_F(SelectorTest, PathsBeyondTwoHundredFiftyFiveCharactersAreNotTaken) {
  // A cut path would name another file or directory; such an entry is not taken.
  const std::string deep = "TIEFE/" + std::string(230 - Here().size(), 'a');
  const std::string inner(30, 'b');
  const std::string file = std::string(30, 'c') + ".PCX";
  dir.MakeDirs(deep + "/" + inner);
  dir.WriteFile(deep + "/" + inner + "/X.PCX", "x");
  dir.WriteFile(deep + "/" + file, "x");
  const std::string browse = Here() + "\\" + deep.substr(0, 5) + "\\" + deep.substr(6);
  ASSERT_EQ(browse.size(), 237u);

  // Into the deep directory (it fits), then Return on the inner directory and on the file.
  vm.keyboard.Return().Return().Extended(key::kRight).Return().Esc();
  EXPECT_EQ(Str(Select("*.PCX"_cp, "\\TIEFE"_cp)), "");
  EXPECT_EQ(Str(name), file);
  EXPECT_EQ(Shown(0, 1), "bbbbbbbbbbb~\\");  // still the deep directory's list
  EXPECT_EQ(Shown(1, 1), "ccccccccccc~");
}

// A file system whose searches fail below one directory, as for one that cannot be read.
class Unreadable : public platform::posix::PosixFileSystem {
 public:
  std::string locked;
  int FindFirst(std::string_view path, std::uint8_t searchAttr, platform::SearchRec& rec) override {
    if (path.starts_with(locked)) return platform::dos::kAccessDenied;
    return PosixFileSystem::FindFirst(path, searchAttr, rec);
  }
};

TEST_F(SelectorTest, UnreadableDirectoryListsAsEmpty) {
  dir.MakeDirs("TIEFE/ZU");
  dir.WriteFile("TIEFE/ZU/X.PCX", "x");
  Unreadable files;
  files.locked = Here() + "\\TIEFE\\ZU\\";
  platform::Machine machine{vm.screen, vm.keyboard, vm.console, files, vm.graphics};
  textui::TextScreen screen(machine);
  vm.keyboard.Return();
  EXPECT_EQ(Str(textui::SelectFile(screen, "*.PCX"_cp, "\\TIEFE"_cp, name)), "");
  EXPECT_EQ(Str(name), "ZU");
}

TEST_F(SelectorTest, UnreadableHostDirectoryShowsOnlyItsParent) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  dir.MakeDirs("TIEFE/ZU");
  dir.WriteFile("TIEFE/ZU/X.PCX", "x");
  std::filesystem::permissions(dir.path() / "TIEFE/ZU", std::filesystem::perms::none);
  vm.keyboard.Return().Esc();
  EXPECT_EQ(Str(Select("*.PCX"_cp, "\\TIEFE"_cp)), "");
  EXPECT_EQ(Shown(0, 1), "..\\");
  EXPECT_EQ(Shown(1, 1), "");
  std::filesystem::permissions(dir.path() / "TIEFE/ZU", std::filesystem::perms::owner_all);
}

TEST_F(SelectorTest, TenThousandEntriesOpenQuickly) {
  dir.MakeDirs("TIEFE");
  // Names in an order unlike the sorted one, so insertion really has to place them.
  for (int i = 0; i < 10000; ++i) {
    const int k = (i * 7919) % 10000;
    dir.WriteFile("TIEFE/N" + std::to_string(100000 + k) + (k % 10 == 0 ? ".txt" : ".PCX"), "");
  }
  for (int i = 0; i < 20; ++i) dir.MakeDirs("TIEFE/D" + std::to_string(i));
  vm.keyboard.Extended(key::kEnd).Extended(key::kLeft).Return();
  const auto start = std::chrono::steady_clock::now();
  const PString path = Select("*.PCX"_cp, "\\TIEFE"_cp);
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  std::cout << "[ measure  ] 10,000 entries listed, sorted and chosen in " << ms.count() << " ms\n";
  RecordProperty("milliseconds", static_cast<int>(ms.count()));
  EXPECT_EQ(Str(path), Here() + "\\TIEFE\\N109999.PCX");  // the entry just before ".."
}

}  // namespace
