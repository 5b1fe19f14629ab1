/*
 * Lets the user walk through directories and drives in a framed window until a file is chosen or
 * Esc ends it. SelectFile fills a sorted list from two searches, hands it to ChooseEntry and turns
 * the chosen entry into the next directory to browse or the final path. ChooseEntry runs the key
 * loop and shares one PageState with drawing and key handling. Its PageGrid maps screen cells to
 * list entries without owning them, so the list must outlive the page. After a change of
 * ScrollRow, DrawPage has to rebuild the grid before Cell is asked again.
 */
#include "textui/file_selector.h"

#include <algorithm>
#include <string>

#include "textui/file_selector_detail.h"

namespace textui {

namespace selector {

namespace {

constexpr std::string_view kParent = "..";

bool IsParent(const DirEntry& entry) {
  return entry.Name == kParent;
}

bool IsDirectory(const DirEntry& entry) {
  return (entry.Attr & platform::attr::kDirectory) != 0;
}

PString PadRight(PString text, std::size_t width) {
  while (text.size() < width) text += ' ';
  return text;
}

}  // namespace

// All required bits must be set and no excluded bit may be. With 30 excluded, an archive file (32
// & 30 = 0) passes and a directory (16 & 30 = 16) does not. The value 255 has to be tested apart,
// since taken as bits it would demand or forbid every attribute. The entry "." is dropped in any
// case, while ".." may stay as the way up.
bool AcceptEntry(const platform::SearchRec& found, std::uint8_t required, std::uint8_t excluded) {
  const bool hasRequired = required == kAnyMask || (found.Attr & required) == required;
  const bool lacksExcluded = excluded == kAnyMask || (found.Attr & excluded) == 0;
  return hasRequired && lacksExcluded && found.Name != ".";
}

void InsertSorted(DirList& list, std::unique_ptr<DirEntry> entry) {
  // The list is ordered names first and ".." behind them, so both parts can be searched.
  const auto parents =
      std::partition_point(list.begin(), list.end(), [](const auto& e) { return !IsParent(*e); });
  auto at = parents;
  if (!IsParent(*entry)) {
    // The search stops at the first "..", because that part does not follow the name order.
    // upper_bound puts an equal name behind those already listed.
    at = std::upper_bound(list.begin(), parents, entry->Name,
                          [](const PString& name, const auto& e) { return name < e->Name; });
  }
  list.insert(at, std::move(entry));
}

// Adds to what the list already holds, so two calls with different filters merge into one sorted
// list. The search itself asks for any file and AcceptEntry does the filtering.
void BuildDirList(platform::FileSystem& files, std::string_view pattern, std::uint8_t required,
                  std::uint8_t excluded, DirList& list) {
  platform::SearchRec found;
  int result = files.FindFirst(pattern, platform::attr::kAnyFile, found);
  while (result == platform::dos::kOk) {
    if (AcceptEntry(found, required, excluded)) {
      auto entry = std::make_unique<DirEntry>();
      entry->Name = found.Name;
      entry->Attr = found.Attr;
      entry->Time = found.Time;
      entry->Size = found.Size;
      InsertSorted(list, std::move(entry));
    }
    result = files.FindNext(found);
  }
  files.FindClose(found);
}

void FreeDirList(DirList& list) {
  list.clear();
}

namespace {
// The name with its dot moved to the ninth place, not yet cut.
PString PadToDot(const PString& name) {
  // The first dot counts. Names without a dot, with a leading dot such as "..", or with the dot at
  // the ninth place or later come back unchanged. In "README.TXT" the dot is at place 7 and gets
  // two blanks, giving "README  .TXT".
  const std::size_t dot = name.view().find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= 9) return name;
  // The dot at 1-based place p gets 9 - p blanks in front of it.
  PString out = name.Left(dot);
  for (std::size_t i = dot + 1; i < 9; ++i) out += ' ';
  return out + name.view().substr(dot);
}
}  // namespace

PString PadName(const PString& name) {
  return PadToDot(name).Left(kShownNameWidth);
}

PString ShortName(const PString& name) {
  if (name.size() <= kShownNameWidth) return name;
  return name.Left(kShownNameWidth - 1) + "~";
}

PString DisplayForm(const DirEntry& entry) {
  // At most 12 characters and the backslash make 13, which with the leading blank of BarText just
  // fills the bar's 14 cells.
  if (IsDirectory(entry)) return ShortName(entry.Name) + "\\";
  if (entry.Name.size() <= kShownNameWidth) return PadName(entry.Name);
  // A long host name is padded whole and then cut, so the mark of the cut stays visible.
  return ShortName(PadToDot(entry.Name));
}

PString BarText(const DirEntry& entry) {
  return PadRight(PString(" ") + DisplayForm(entry), kBarWidth);
}

namespace {

// Writes at the console cursor in the current attribute as the console's text output
// does, but each byte lands in its cell: a Linux name may hold BEL, BS, LF or CR, which
// the console would take as moves and so shift or scroll the page. A name never reaches
// the window's right edge.
void WriteShown(TextScreen& screen, std::string_view text) {
  platform::Console& console = screen.machine.console;
  const int x = console.WhereX();
  const int y = console.WhereY();
  // Window coordinates become screen coordinates, both counted from 1: with the window's left edge
  // at 9 and the cursor at 3, the text starts in column 9 + 3 - 1 = 11.
  screen.WriteAt(console.WindowLeft() + x - 1, console.WindowTop() + y - 1, text, console.TextAttr);
  // WriteAt leaves the cursor alone, so it is moved here to the place behind the text.
  console.GotoXY(x + static_cast<int>(text.size()), y);
}

}  // namespace

// Counts the rows beyond the first page, a started row as a whole one: 32 entries give 0, 33 give
// 1, 36 still 1 and 37 give 2.
int MaxScrollRowFor(int count) {
  const int beyond = count - kEntriesPerPage;
  if (beyond < 1) return 0;
  return beyond / kColumnsPerRow + (beyond % kColumnsPerRow > 0 ? 1 : 0);
}

void DrawPage(TextScreen& screen, const DirList& list, PageState& page) {
  platform::Console& console = screen.machine.console;
  // Cells behind the end of the list must read as null, because the cursor moves use that to tell
  // where entries stop.
  for (auto& column : page.PageGrid) column.fill(nullptr);
  console.TextAttr = kAttrSelector;
  console.ClrScr();
  // Scrolling goes by whole rows of four, so ScrollRow 2 starts at entry 8, counted from 0.
  std::size_t k =
      static_cast<std::size_t>(kColumnsPerRow) * static_cast<std::size_t>(page.ScrollRow);
  int c = 0;
  int r = 1;
  for (; k < list.size(); ++k) {
    console.GotoXY(16 * c + 3, r);
    page.PageGrid[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] = list[k].get();
    WriteShown(screen, DisplayForm(*list[k]));
    // Leaves before the step to the next row, so r stays within the grid's last row, 8.
    if (c == kColumnsPerRow - 1 && r == kRowsPerPage) break;
    if (++c == kColumnsPerRow) {
      c = 0;
      ++r;
    }
  }
}

void OpenSelectorWindow(TextScreen& screen, const PString& title) {
  platform::Console& console = screen.machine.console;
  screen.DrawFrame(8, 3, 73, 12, kAttrSelector, FrameSelector);
  console.Window(1, 1, platform::kColumns, platform::kRows);
  const PString shown = title.Left(80);
  // A longer title is left out altogether. A shown one is centred in the top border: 10 characters
  // start in column 8 + 55 / 2 = 35.
  if (shown.size() <= 60) {
    screen.WriteAt(8 + (65 - static_cast<int>(shown.size())) / 2, 3, shown, kAttrSelector);
  }
  // The inside of the frame, 64 columns by 8 rows: four columns of 16 cells and one line per page
  // row.
  console.Window(9, 4, 72, 11);
  console.ClrScr();
}

namespace {

void ShowBar(TextScreen& screen, const PageState& page, std::uint8_t attribute) {
  platform::Console& console = screen.machine.console;
  const DirEntry* entry = page.Cell(page.CursorCol, page.CursorRow);
  if (entry == nullptr) return;  // the moves keep the bar on a filled cell
  // One column left of where DrawPage puts the name. The leading blank of BarText makes up for it,
  // so the name stays in place when the bar comes or goes.
  console.GotoXY(16 * page.CursorCol + 2, page.CursorRow);
  console.TextAttr = attribute;
  WriteShown(screen, BarText(*entry));
}

// Back onto a filled cell after the bottom row came into view.
void MoveLeftToFilled(PageState& page) {
  // Only the list's last row can be partly filled. With 34 entries and ScrollRow 1, row 8 shows
  // entries 32 and 33, so a bar in column 3 moves back to column 1.
  while (page.CursorCol > 0 && page.Cell(page.CursorCol, page.CursorRow) == nullptr)
    --page.CursorCol;
}

// Moves the bar's position and redraws the page only when it scrolls or jumps; ChooseEntry draws
// the bar itself. Each branch must leave the position on a filled cell, since ShowBar and the
// choice of an entry rely on it.
void ActOnScanCode(std::uint8_t scan, TextScreen& screen, const DirList& list, PageState& page) {
  namespace key = platform::key;
  switch (scan) {
    case key::kHome:
      page.ScrollRow = 0;
      page.CursorRow = 1;
      page.CursorCol = 0;
      DrawPage(screen, list, page);
      break;
    case key::kEnd:
      page.ScrollRow = page.MaxScrollRow;
      page.CursorRow = 1;
      page.CursorCol = 0;
      DrawPage(screen, list, page);
      // Runs after DrawPage because it reads the new grid: down column 0 to the last filled row,
      // then right to its last entry.
      while (page.CursorRow < kRowsPerPage && page.Cell(page.CursorCol, page.CursorRow + 1))
        ++page.CursorRow;
      while (page.CursorCol < kColumnsPerRow - 1 && page.Cell(page.CursorCol + 1, page.CursorRow))
        ++page.CursorCol;
      break;
    case key::kUp:
      if (page.CursorRow > 1) {
        --page.CursorRow;
      } else if (page.ScrollRow > 0) {
        // The bar stays in row 1 and column as they are; rows above the shown ones are always
        // full, so the cell is filled.
        --page.ScrollRow;
        DrawPage(screen, list, page);
      }
      break;
    case key::kDown:
      if (page.CursorRow < kRowsPerPage) {
        if (page.Cell(page.CursorCol, page.CursorRow + 1)) ++page.CursorRow;
      } else if (page.ScrollRow < page.MaxScrollRow) {
        ++page.ScrollRow;
        DrawPage(screen, list, page);
        MoveLeftToFilled(page);
      }
      break;
    case key::kLeft:
      // Left and right follow the list order: from column 0 the bar goes to the last column of the
      // row above, scrolling if that row is out of view.
      if (page.CursorCol > 0) {
        --page.CursorCol;
      } else if (page.CursorRow > 1) {
        --page.CursorRow;
        page.CursorCol = kColumnsPerRow - 1;
      } else if (page.ScrollRow > 0) {
        --page.ScrollRow;
        page.CursorCol = kColumnsPerRow - 1;
        DrawPage(screen, list, page);
      }
      break;
    case key::kRight:
      if (page.CursorCol < kColumnsPerRow - 1) {
        if (page.Cell(page.CursorCol + 1, page.CursorRow)) ++page.CursorCol;
      } else if (page.CursorRow < kRowsPerPage) {
        if (page.Cell(0, page.CursorRow + 1)) {
          ++page.CursorRow;
          page.CursorCol = 0;
        }
      } else if (page.ScrollRow < page.MaxScrollRow) {
        ++page.ScrollRow;
        // Column 0 of the new bottom row is filled, because MaxScrollRow counts only rows that
        // hold at least one entry.
        page.CursorCol = 0;
        DrawPage(screen, list, page);
      }
      break;
    case key::kPgUp:
      page.ScrollRow = page.ScrollRow >= kRowsPerPage ? page.ScrollRow - kRowsPerPage : 0;
      DrawPage(screen, list, page);
      break;
    case key::kPgDn:
      // Stops at the last scroll position: from 3 with a maximum of 10, 3 + 8 is too far and 10 is
      // taken.
      page.ScrollRow = page.ScrollRow + kRowsPerPage < page.MaxScrollRow
                           ? page.ScrollRow + kRowsPerPage
                           : page.MaxScrollRow;
      DrawPage(screen, list, page);
      MoveLeftToFilled(page);
      break;
    default:
      break;
  }
}

}  // namespace

// The returned pointer belongs to the list and ends with it. An empty list returns before the
// screen is touched. Window, cursor and attribute are restored at the end, but the characters
// under the frame are not.
DirEntry* ChooseEntry(TextScreen& screen, const PString& title, DirList& list) {
  if (list.empty()) return nullptr;
  platform::Console& console = screen.machine.console;
  platform::Keyboard& keyboard = screen.machine.keyboard;

  const std::uint8_t savedAttr = console.TextAttr;
  const int savedLeft = console.WindowLeft(), savedTop = console.WindowTop();
  const int savedRight = console.WindowRight(), savedBottom = console.WindowBottom();
  const int savedX = console.WhereX(), savedY = console.WhereY();
  console.TextAttr = kAttrSelector;

  OpenSelectorWindow(screen, (PString(" ") + title.Left(80).view() + " ").Left(80));

  PageState page;
  page.N = static_cast<int>(list.size());
  page.MaxScrollRow = MaxScrollRowFor(page.N);
  DrawPage(screen, list, page);

  DirEntry* result = nullptr;
  for (bool chosen = false; !chosen;) {
    ShowBar(screen, page, kAttrBar);
    std::uint8_t code = keyboard.ReadKey();
    if (code == platform::key::kEsc) {
      chosen = true;
    } else if (code == platform::key::kReturn) {
      result = page.Cell(page.CursorCol, page.CursorRow);
      chosen = true;
    } else if (code == platform::key::kExtended) {
      const std::uint8_t scan = keyboard.ReadKey();
      // The page keys always redraw the whole page, which wipes the old bar; the other keys may
      // not, so it is taken off first.
      if (scan != platform::key::kPgUp && scan != platform::key::kPgDn)
        ShowBar(screen, page, kAttrSelector);
      ActOnScanCode(scan, screen, list, page);
    } else {
      code = platform::UpCase(code);
      // Letters count from 1, so 'C' (67) asks for drive 3. A drive without a positive size is
      // ignored and the loop goes on.
      if (code >= 'A' && code <= 'Z' &&
          screen.machine.files.DiskSize(static_cast<std::uint8_t>(code - 64)) > 0) {
        // The entry under the bar is overwritten to carry the drive letter and no longer names its
        // file. SelectFile rebuilds the list afterwards, so nothing reads the old name again.
        result = page.Cell(page.CursorCol, page.CursorRow);
        result->Name = kDriveMarker;
        result->Name += static_cast<char>(code);
        result->NewDrive = true;
        chosen = true;
      }
    }
  }

  // The window comes first because GotoXY counts from the window's corner.
  console.Window(savedLeft, savedTop, savedRight, savedBottom);
  console.GotoXY(savedX, savedY);
  console.TextAttr = savedAttr;
  return result;
}

}  // namespace selector

namespace {

constexpr char kSeparator = '\\';

std::string WithoutTrailingSeparator(std::string_view path) {
  std::string out(path);
  // A root such as "C:\" becomes "C:", so that adding a separator later does not double it.
  if (!out.empty() && out.back() == kSeparator) out.pop_back();
  return out;
}

// A path that a PString holds whole; a longer one would be cut and name something else.
bool Fits(std::size_t length) {
  return length <= PString::kCapacity;
}

}  // namespace

PString SelectFile(TextScreen& screen, const PString& mask, const PString& startDirectory,
                   PString& name) {
  using namespace selector;
  platform::FileSystem& files = screen.machine.files;
  constexpr std::string_view kAllNames = "*.*";

  // startDirectory is joined on without a separator and has to bring its own leading one unless it
  // is empty.
  std::string browse = WithoutTrailingSeparator(files.GetDir(0)) + std::string(startDirectory);
  DirList list;
  PString result;
  for (;;) {
    FreeDirList(list);
    const std::string filePattern = browse + kSeparator + std::string(mask);
    const std::string dirPattern = browse + kSeparator + std::string(kAllNames);
    // If either pattern is too long the list stays empty, ChooseEntry returns null and the empty
    // path is the result.
    if (Fits(filePattern.size()) && Fits(dirPattern.size())) {
      BuildDirList(files, filePattern, kAnyMask, kExcludeForFiles, list);
      // Directories are searched with "*.*" whatever the mask, so that a mask like "*.TXT" does
      // not hide the ways to other directories.
      BuildDirList(files, dirPattern, platform::attr::kDirectory, kAnyMask, list);
    }
    DirEntry* chosen = ChooseEntry(screen, PString(filePattern), list);
    if (chosen == nullptr) break;
    // Set on each choice, also for a directory or a drive, so the caller may take it as a file
    // name only when the returned path is not empty.
    name = chosen->Name;
    if (chosen->Name == "..") {
      // Going up cuts the last part: "C:\A\B" becomes "C:\A". Without a separator, as in "C:", the
      // directory stays.
      const std::size_t cut = browse.rfind(kSeparator);
      if (cut != std::string::npos) browse.resize(cut);
    } else if (chosen->NewDrive) {
      // The letter stands right behind the 11 characters of the marker; 'D' (68) gives drive 4.
      const auto drive = static_cast<std::uint8_t>(chosen->Name.Byte(kDriveMarker.size()) - 64);
      browse = WithoutTrailingSeparator(files.GetDir(drive));
    } else {
      const std::string path = browse + kSeparator + std::string(chosen->Name);
      if ((chosen->Attr & platform::attr::kDirectory) != 0) {
        // A directory whose searches would not fit is not entered; the list comes back.
        if (Fits(path.size() + 1 + std::max(mask.size(), kAllNames.size()))) browse = path;
      } else if (Fits(path.size())) {
        result = PString(path);
        break;
      }
    }
  }
  FreeDirList(list);
  return result;
}

}  // namespace textui
