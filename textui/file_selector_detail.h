// The inner pieces of the file selector: the entry list, its filter and order, the
// paged window and the names as shown. SelectFile (file_selector.h) ties them together.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/pstring.h"
#include "textui/textscreen.h"

namespace textui::selector {

inline constexpr std::uint8_t kAttrSelector = 112;
inline constexpr std::uint8_t kAttrBar = 15;
// In a mask: nothing required, nothing excluded.
inline constexpr std::uint8_t kAnyMask = 255;
// Plain, read-only and archive files only: no hidden, system, volume or directory bit.
inline constexpr std::uint8_t kExcludeForFiles = 30;

inline constexpr int kColumnsPerRow = 4;
inline constexpr int kRowsPerPage = 8;
inline constexpr int kEntriesPerPage = kColumnsPerRow * kRowsPerPage;
// Width of the bar and of the widest display form plus its leading blank.
inline constexpr std::size_t kBarWidth = 14;
// Room on the screen for one name.
inline constexpr std::size_t kShownNameWidth = 12;

inline constexpr std::string_view kDriveMarker = "NewDrive = ";

// One listed file or directory. Name is kept whole (a Linux name may be longer than
// 12 characters) so that the chosen path is right; only the display cuts it.
struct DirEntry {
  PString Name;
  std::uint8_t Attr = 0;
  std::int32_t Time = 0;
  std::int32_t Size = 0;
  // Set together with the "NewDrive = X" marker in Name; a host name can look like the
  // marker, so the marker alone does not decide.
  bool NewDrive = false;
};

// Entries in sorted order, each allocated once; links to them stay valid while the
// list grows, and moving links instead of entries keeps sorted insertion fast.
using DirList = std::vector<std::unique_ptr<DirEntry>>;

bool AcceptEntry(const platform::SearchRec& found, std::uint8_t required, std::uint8_t excluded);
// Ascending by name as unsigned bytes, equal names behind the existing ones, ".." last.
void InsertSorted(DirList& list, std::unique_ptr<DirEntry> entry);
// Adds every accepted entry that the search on pattern finds; a failing search adds none.
void BuildDirList(platform::FileSystem& files, std::string_view pattern, std::uint8_t required,
                  std::uint8_t excluded, DirList& list);
void FreeDirList(DirList& list);

// The dot of a file name moved to the ninth place, cut to 12 characters.
PString PadName(const PString& name);
// The name as it fits into 12 cells: longer names become their first 11 characters and "~".
PString ShortName(const PString& name);
// A directory as its name and "\", a file as its padded name.
PString DisplayForm(const DirEntry& entry);
// A blank, the display form, blanks up to 14 characters.
PString BarText(const DirEntry& entry);

// The page of ChooseEntry. Counts are wide enough for any list length.
struct PageState {
  int N = 0;
  int ScrollRow = 0;
  int MaxScrollRow = 0;
  // [column 0..3][row 1..8]; row 0 unused.
  std::array<std::array<DirEntry*, kRowsPerPage + 1>, kColumnsPerRow> PageGrid{};
  int CursorCol = 0;
  int CursorRow = 1;

  DirEntry* Cell(int column, int row) const {
    if (column < 0 || column >= kColumnsPerRow || row < 1 || row > kRowsPerPage) return nullptr;
    return PageGrid[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
  }
};

int MaxScrollRowFor(int count);
void DrawPage(TextScreen& screen, const DirList& list, PageState& page);
void OpenSelectorWindow(TextScreen& screen, const PString& title);
// The entry chosen with Return or a drive letter, or none for Esc and an empty list.
DirEntry* ChooseEntry(TextScreen& screen, const PString& title, DirList& list);

}  // namespace textui::selector
