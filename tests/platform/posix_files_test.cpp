/*
 * Checks PosixFileSystem against a real directory tree: DOS paths, patterns and attributes go in,
 * and the names, result codes and attribute bytes that come back are compared with what was put on
 * disk. The fixture makes a fresh temporary directory the working directory, so relative DOS paths
 * and relative host calls meet the same files. Many searches go through a helper that drains
 * FindFirst and FindNext into a sorted map, while tests of the search state drive the record by
 * hand. Working directory, umask, signal handlers and the guarded file belong to the whole
 * process, so these tests must not run side by side in one process, and two of them fork to keep
 * such changes in a child.
 */
#include "platform/posix/posix_files.h"
#include "platform/posix/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::OpenMode;
using platform::PString;
using platform::SearchRec;
using platform::posix::PosixFileSystem;
using namespace platform::dos;
namespace attr = platform::attr;

// The temporary directory as DOS writes it, every letter in upper case.
std::string UpperDosPath(const fs::path& host) {
  std::string out = "C:";
  for (const char c : host.string()) {
    // toupper needs a value in the unsigned char range, hence the inner cast. The leading slash
    // becomes the backslash after the drive: /tmp/ab gives C:\TMP\AB.
    out += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// A fresh directory under /tmp as the working directory; the old one comes back afterwards.
class TempTree {
 public:
  // The old directory is read in the initializer, before the body moves into the new one.
  TempTree() : old_(fs::current_path()) {
    std::string tmpl = "/tmp/orbel-files-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable buffer. Without a directory the
    // tests would work in the caller's own one, so the run stops here.
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
    fs::current_path(path_);
  }
  // The working directory moves back before the tree is removed, so the process never stands in a
  // deleted directory. The error_code overloads report failure without throwing, which a
  // destructor must not do.
  ~TempTree() {
    std::error_code ec;
    fs::current_path(old_, ec);
    fs::remove_all(path_, ec);
  }
  // A copy would remove the same directory a second time and reset the working directory too
  // early.
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const fs::path& path() const { return path_; }
  void MakeDirs(const std::string& relative) const { fs::create_directories(path_ / relative); }
  void WriteFile(const std::string& relative, const std::string& bytes) const {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // when the next call looks at it.
    std::ofstream(path_ / relative, std::ios::binary) << bytes;
  }

 private:
  fs::path old_;
  fs::path path_;
};

struct Found {
  // Holds what FindFirst returned; the code that ends the listing is not kept. So kOk means that
  // at least one entry was found.
  int code = -1;
  std::map<std::string, std::uint8_t> entries;  // name -> attribute
  // The map sorts by byte, capitals before small letters, so expected lists read {"B.PCX",
  // "a.pcx"} whatever order the directory yields.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, a] : entries) names.push_back(name);
    return names;
  }
};

// dir is declared before files, so the file system object is built inside the tree and is gone
// before the tree is removed.
class PosixFilesTest : public ::testing::Test {
 protected:
  Found Find(std::string_view pattern, std::uint8_t searchAttr) {
    Found found;
    SearchRec rec;
    found.code = files.FindFirst(pattern, searchAttr, rec);
    for (int code = found.code; code == kOk; code = files.FindNext(rec)) {
      // Checked before the assignment, because the map would silently merge a name listed twice.
      EXPECT_FALSE(found.entries.contains(std::string(rec.Name.view()))) << "listed twice";
      found.entries[std::string(rec.Name.view())] = rec.Attr;
    }
    // Holds after a failed FindFirst too, when the loop body never ran.
    EXPECT_EQ(rec.handle, -1) << "a finished search ends itself";
    return found;
  }

  bool Exists(const std::string& relative) const {
    struct stat st {};
    // lstat takes the exact host spelling and does not follow links, so this check is independent
    // of the lookup under test.
    return lstat((dir.path() / relative).c_str(), &st) == 0;
  }

  std::string ReadAll(const std::string& relative) const {
    std::ifstream in(dir.path() / relative, std::ios::binary);
    // A file that cannot be opened also gives an empty string, so compare with non-empty text to
    // prove that it exists.
    return {std::istreambuf_iterator<char>(in), {}};
  }

  TempTree dir;
  PosixFileSystem files;
};

// One host directory exists at a time, so three spellings on disk meet three in the query without
// competing matches. A name without wildcards is a search like any other and needs the directory
// bit to find a directory.
TEST_F(PosixFilesTest, BareDirectoryNameIsFoundWhateverItsCase) {
  for (const std::string host : {"muster", "Muster", "MUSTER"}) {
    fs::create_directory(dir.path() / host);
    for (const std::string_view query : {"MUSTER", "muster", "Muster"}) {
      const Found found = Find(query, attr::kDirectory);
      ASSERT_EQ(found.code, kOk) << host << " as " << query;
      // The result carries the spelling on disk, not the one asked for.
      ASSERT_EQ(found.Names(), std::vector<std::string>{host});
      EXPECT_EQ(found.entries.at(host), attr::kDirectory);
    }
    fs::remove(dir.path() / host);
  }
  EXPECT_EQ(Find("MUSTER", attr::kDirectory).code, kNoMoreFiles);
}

TEST_F(PosixFilesTest, EveryComponentIsLookedUpWithoutRegardToCase) {
  dir.MakeDirs("orbel");
  platform::FileHandle h = platform::kNoFile;
  // The temporary path arrives in capitals, so the existing directories must be matched by folding
  // case, while the missing last part is taken as it stands.
  ASSERT_EQ(files.Open(UpperDosPath(dir.path()) + "\\ORBEL\\TEST.PCX", OpenMode::kCreate, h), kOk);
  EXPECT_EQ(files.Close(h), kOk);
  EXPECT_TRUE(Exists("orbel/TEST.PCX")) << "the new file keeps the name as written";

  // An existing file is found again through any spelling, so it is not created twice.
  ASSERT_EQ(files.Open("orbel/test.pcx", OpenMode::kReadWrite, h), kOk);
  EXPECT_EQ(files.Close(h), kOk);
  EXPECT_EQ(Find("ORBEL\\*.*", 0).Names(), std::vector<std::string>{"TEST.PCX"});

  // Exact name first, else the first match in byte order; umlauts and é fold too.
  // Every spelling but Orb, ORB in the middle: neither the first nor the last match is right.
  for (const char* name : {"orb", "orB", "oRb", "ORB", "oRB", "ORb", "OrB"}) dir.MakeDirs(name);
  dir.MakeDirs("b\xC3\xA4ume");  // bäume
  dir.MakeDirs("caf\xC3\xA9");   // café
  std::string host;
  // Only the last component is compared, since the path before it differs from run to run.
  const auto resolved = [&](std::string_view dos) {
    EXPECT_TRUE(files.Resolve(dos, host)) << dos;
    return fs::path(host).filename().string();
  };
  EXPECT_EQ(resolved("orb"), "orb");
  EXPECT_EQ(resolved("oRB"), "oRB");
  // No entry is spelled Orb. In byte order ORB comes before ORb, because B is 0x42 and b is 0x62,
  // and both come before OrB and the names that start with a small o.
  EXPECT_EQ(resolved("Orb"), "ORB");
  // Two steps meet here: 0x8E is Ä in CP437 and must fold to ä, and the host name holds that
  // letter as the UTF-8 bytes C3 A4.
  EXPECT_EQ(resolved("B\x8EUME"), "b\xC3\xA4ume");  // BÄUME in CP437
  EXPECT_EQ(resolved("CAF\x90"), "caf\xC3\xA9");    // CAFÉ
  // There is no SUB in this tree, so the .. has to cancel it without its being found. The single
  // dot and the closing backslash drop out as well.
  EXPECT_EQ(resolved("SUB\\..\\.\\orb\\"), "orb");
  // A missing last component is no failure: the name comes back as written, which is what creating
  // a file needs.
  EXPECT_EQ(resolved("NEW.PCX"), "NEW.PCX");
  // Only drive C stands for the host tree, so another letter does not resolve.
  EXPECT_FALSE(files.Resolve("D:\\ORBEL", host));
}

TEST_F(PosixFilesTest, WildcardsInTheLastComponent) {
  for (const char* name : {"a.pcx", "B.PCX", "c.Pcx.bak", "readme", "x.pc", "pcx", "tiefe.pcx"})
    dir.WriteFile(name, "x");
  dir.MakeDirs("sub");
  // Lies one level down and must show up only when the pattern names sub, since a search does not
  // descend.
  dir.WriteFile("sub/deep.pcx", "x");

  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  // "*.*" and "README.*" also match names without a dot, and a star may run across dots, so
  // c.Pcx.bak fits "*.bak". The plain name pcx does not fit "*.PCX", which asks for the dot.
  // "C:*.bak" has no backslash after the drive and so starts from the current directory. The
  // directory sub stays out because the search attribute is 0.
  const Case cases[] = {
      {"*.PCX", {"B.PCX", "a.pcx", "tiefe.pcx"}},
      {"*.*", {"B.PCX", "a.pcx", "c.Pcx.bak", "pcx", "readme", "tiefe.pcx", "x.pc"}},
      {"*", {"B.PCX", "a.pcx", "c.Pcx.bak", "pcx", "readme", "tiefe.pcx", "x.pc"}},
      {"?.pcx", {"B.PCX", "a.pcx"}},
      {"README", {"readme"}},
      {"README.*", {"readme"}},
      {"T*E.P?X", {"tiefe.pcx"}},
      {"*PCX*", {"B.PCX", "a.pcx", "c.Pcx.bak", "pcx", "tiefe.pcx"}},
      {"SUB\\*.PCX", {"deep.pcx"}},
      {"sub/deep.*", {"deep.pcx"}},
      {"C:*.bak", {"c.Pcx.bak"}},
  };
  for (const Case& c : cases) {
    const Found found = Find(c.pattern, 0);
    EXPECT_EQ(found.code, kOk) << c.pattern;
    EXPECT_EQ(found.Names(), c.names) << c.pattern;
  }
  // Here the directory part is absolute and in capitals, while the wildcard still applies to the
  // last component alone.
  EXPECT_EQ(Find(UpperDosPath(dir.path()) + "\\SUB\\*.PCX", 0).Names(),
            std::vector<std::string>{"deep.pcx"});
}

TEST_F(PosixFilesTest, SearchResultCodes) {
  dir.WriteFile("plain", "x");
  // An existing directory without a match gives kNoMoreFiles from the first call. A directory that
  // is missing, is really a file, or lies on another drive gives kPathNotFound.
  EXPECT_EQ(Find("*.PCX", attr::kAnyFile).code, kNoMoreFiles);
  EXPECT_EQ(Find("NOPE\\*.*", attr::kAnyFile).code, kPathNotFound);
  EXPECT_EQ(Find("plain\\*.*", attr::kAnyFile).code, kPathNotFound);
  EXPECT_EQ(Find("D:\\*.*", attr::kAnyFile).code, kPathNotFound);

  // The search ends itself after the last entry, and FindClose ends it early.
  SearchRec rec;
  ASSERT_EQ(files.FindFirst("plain", 0, rec), kOk);
  EXPECT_EQ(files.FindNext(rec), kNoMoreFiles);
  EXPECT_EQ(rec.handle, -1);
  // Asking again after the end is allowed and repeats the same code.
  EXPECT_EQ(files.FindNext(rec), kNoMoreFiles);
  ASSERT_EQ(files.FindFirst("*.*", attr::kAnyFile, rec), kOk);
  files.FindClose(rec);
  // "*.*" had further entries to give, so this code comes from the closing and not from running
  // out.
  EXPECT_EQ(files.FindNext(rec), kNoMoreFiles);

  // Two searches at once keep their own places.
  dir.WriteFile("second", "x");
  // One file fits a and two fit b. Running a to its end between the steps of b must leave b on its
  // first entry, so b still has one more to give.
  SearchRec a;
  SearchRec b;
  ASSERT_EQ(files.FindFirst("plain", 0, a), kOk);
  ASSERT_EQ(files.FindFirst("*", 0, b), kOk);
  EXPECT_EQ(files.FindNext(a), kNoMoreFiles);
  EXPECT_EQ(files.FindNext(b), kOk);
  EXPECT_EQ(files.FindNext(b), kNoMoreFiles);
}

class AttributeTest : public PosixFilesTest {
 protected:
  // Runs after the members are built, so the tree exists and is the working directory. The mix has
  // one entry for each attribute rule, plus a link that works and one that leads nowhere.
  void SetUp() override {
    dir.WriteFile("plain", "12345");
    dir.WriteFile(".hidden", "x");
    dir.WriteFile("ro", "x");
    // Replaces the whole mode by 0440, which leaves no write bit for anyone.
    fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::group_read);
    dir.MakeDirs("sub");
    dir.MakeDirs(".hdir");
    ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0644), 0);
    // The target is relative to the link's own directory, so it means the file plain beside it.
    fs::create_symlink("plain", dir.path() / "link");
    fs::create_symlink("nowhere", dir.path() / "dead");
  }
};

TEST_F(AttributeTest, EveryKindOfEntry) {
  // Read-only comes from the mode bits (no write bit for anyone), so it holds for root too.
  const std::map<std::string, std::uint8_t> expected = {
      {".", 16},   {"..", 16},    {"plain", 32}, {".hidden", 34}, {"ro", 33},
      {"sub", 16}, {".hdir", 18}, {"pipe", 4},   {"link", 32},
  };
  const Found found = Find("*.*", attr::kAnyFile);
  EXPECT_EQ(found.code, kOk);
  EXPECT_EQ(found.entries, expected) << "the broken link is not listed";
}

TEST_F(AttributeTest, SomeoneElsesFileIsReadOnly) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
  struct stat st {};
  // The test needs a file that belongs to another user, so it is skipped where that is not so.
  if (stat("/etc/passwd", &st) != 0 || st.st_uid == geteuid()) GTEST_SKIP() << "no foreign file";
  SearchRec rec;
  ASSERT_EQ(files.FindFirst("C:\\ETC\\PASSWD", 0, rec), kOk);
  // The owner of this file usually has a write bit, so read-only has to follow from what the
  // current user may do, not from the mode bits alone.
  EXPECT_EQ(rec.Attr, attr::kArchive | attr::kReadOnly);
  // Only the first entry was fetched, so the search is still open and has to be ended by hand.
  files.FindClose(rec);
}

TEST_F(AttributeTest, SearchAttributeAdmitsSpecialEntriesOnlyWhenAskedFor) {
  struct Case {
    std::uint8_t searchAttr;
    std::vector<std::string> names;
  };
  // Read-only and archive in the search attribute filter nothing: ro appears even with 0. Hidden,
  // system and directory entries need their own bit, and .hdir needs two, so it is missing under
  // kDirectory alone and under kHidden alone.
  const Case cases[] = {
      {0, {"link", "plain", "ro"}},
      {attr::kReadOnly | attr::kArchive, {"link", "plain", "ro"}},
      {attr::kHidden, {".hidden", "link", "plain", "ro"}},
      {attr::kSystem, {"link", "pipe", "plain", "ro"}},
      {attr::kDirectory, {".", "..", "link", "plain", "ro", "sub"}},
      {attr::kDirectory | attr::kHidden,
       {".", "..", ".hdir", ".hidden", "link", "plain", "ro", "sub"}},
      {attr::kAnyFile, {".", "..", ".hdir", ".hidden", "link", "pipe", "plain", "ro", "sub"}},
  };
  for (const Case& c : cases) {
    // The cast to int makes the message show a number, since a uint8_t would print as a character.
    EXPECT_EQ(Find("*.*", c.searchAttr).Names(), c.names) << int{c.searchAttr};
  }
}

TEST_F(AttributeTest, TimeAndSize) {
  std::tm tm{};
  tm.tm_year = 2021 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 4;
  tm.tm_hour = 5;
  tm.tm_min = 6;
  tm.tm_sec = 9;  // DOS keeps two-second steps: 9 becomes 8
  // A negative value lets mktime work out whether summer time applied, so the hour stays 5 in the
  // local zone.
  tm.tm_isdst = -1;
  // The first element is the access time and the second the modification time; both are the same,
  // so it does not matter here which one is read.
  const std::array<timespec, 2> times = {timespec{mktime(&tm), 0}, timespec{mktime(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "plain", times.data(), 0), 0);
  // A sparse file beyond 2 GiB reports the largest size a record holds.
  { std::ofstream big(dir.path() / "big"); }
  // 3 GiB is 3221225472 bytes, above the INT32_MAX of 2147483647 that the record must report
  // instead. Growing the file this way writes no data.
  fs::resize_file(dir.path() / "big", 3LL << 30);

  SearchRec rec;
  ASSERT_EQ(files.FindFirst("PLAIN", 0, rec), kOk);
  EXPECT_EQ(rec.Size, 5);
  // The packed form counts years from 1980 and seconds in pairs: 2021 gives 41 from bit 25 up,
  // then month 3, day 4, hour 5, minute 6, and 9 / 2 = 4 in the lowest bits.
  EXPECT_EQ(static_cast<std::uint32_t>(rec.Time),
            (41u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 4u);
  ASSERT_EQ(files.FindFirst("big", 0, rec), kOk);
  EXPECT_EQ(rec.Size, INT32_MAX);
  // Before 1980 DOS has no date: the earliest one stands in.
  const std::array<timespec, 2> epoch = {timespec{0, 0}, timespec{0, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "ro", epoch.data(), 0), 0);
  ASSERT_EQ(files.FindFirst("ro", 0, rec), kOk);
  // Year 0, month 1, day 1 and midnight, which is 1 January 1980. Month and day count from 1, so
  // an all-zero value would be no date.
  EXPECT_EQ(rec.Time, (1 << 21) | (1 << 16));
  files.FindClose(rec);
}

TEST_F(PosixFilesTest, DotEntriesAndTheRoot) {
  dir.MakeDirs("sub");
  EXPECT_EQ(Find("sub\\*.*", attr::kDirectory).Names(), (std::vector<std::string>{".", ".."}));
  // A closing .. is a name to look for inside sub and is not resolved away, so one entry of that
  // name comes back.
  EXPECT_EQ(Find("sub\\..", attr::kDirectory).Names(), std::vector<std::string>{".."});
  const Found root = Find("C:\\*.*", attr::kAnyFile);
  EXPECT_EQ(root.code, kOk);
  EXPECT_TRUE(root.entries.contains("."));
  // The root has no parent and therefore lists . but no .. entry.
  EXPECT_FALSE(root.entries.contains(".."));
  EXPECT_TRUE(root.entries.contains("tmp") || root.entries.contains("usr"));
  // Steps above the root stay at the root instead of failing.
  EXPECT_TRUE(Find("\\..\\..\\*.*", attr::kAnyFile).entries.contains("."));
}

TEST_F(PosixFilesTest, NamesCodePage437CannotHoldAreNotListed) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the e
  // would become part of \x9F.
  dir.WriteFile(
      "gr\xC3\xB6\xC3\x9F"
      "e.pcx",
      "x");                                            // größe.pcx
  dir.WriteFile("\xE6\x97\xA5\xE6\x9C\xAC.pcx", "x");  // two CJK characters
  dir.WriteFile("bad\xFF.pcx", "x");                   // not UTF-8 at all
  dir.WriteFile(
      "a\xC0\xAF"
      "b.pcx",
      "x");                                // an overlong "/" inside
  dir.WriteFile("\xC0\xAE\xC0\xAE", "x");  // an overlong ".."
  dir.WriteFile("\xED\xA0\x80.pcx", "x");  // a UTF-16 surrogate
  dir.WriteFile("sub\\deep.pcx", "x");     // "\" would make it a path
  const std::string groesse =
      "gr\x94\xE1"
      "e.pcx";  // the same name in CP437
  EXPECT_EQ(Find("*.PCX", 0).Names(), std::vector<std::string>{groesse});
  // The wildcard cannot reach the undecodable byte either, since the name as a whole is passed
  // over.
  EXPECT_EQ(Find("BAD?.PCX", 0).code, kNoMoreFiles);
  EXPECT_EQ(Find("*.*", attr::kAnyFile).Names(), (std::vector<std::string>{".", "..", groesse}));
  platform::FileHandle h = platform::kNoFile;
  // Opening needs the same translation the other way: 0x99 is Ö and folds to the ö on disk, while
  // 0xE1 is ß and has no other case here.
  ASSERT_EQ(files.Open("GR\x99\xE1"
                       "E.PCX",
                       OpenMode::kRead, h),
            kOk);  // GRÖßE.PCX
  EXPECT_EQ(files.Close(h), kOk);
}

TEST_F(PosixFilesTest, CurrentDirectoriesAndDriveSizes) {
  std::string expected = "C:";
  // Unlike the upper-case helper above, this keeps the letters as they are, because GetDir reports
  // the host spelling.
  for (const char c : fs::current_path().string()) expected += c == '/' ? '\\' : c;
  // Drive numbers are 0 for the current drive, 1 for A and 3 for C. A drive other than C has only
  // its root to report.
  EXPECT_EQ(files.GetDir(0).view(), expected);
  EXPECT_EQ(files.GetDir(3).view(), expected);
  EXPECT_EQ(files.GetDir(1).view(), "A:\\");

  ASSERT_EQ(chdir("/"), 0);  // the fixture goes back to its old directory at the end
  // The root is the one directory that keeps its closing backslash.
  EXPECT_EQ(files.GetDir(0).view(), "C:\\");

  struct statvfs vfs {};
  ASSERT_EQ(statvfs("/", &vfs), 0);
  // f_blocks counts units of f_frsize. Both are widened before multiplying, so the product is
  // formed in 64 bits. The total is compared, not the free space, which could change between the
  // two calls.
  const auto total =
      static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
  EXPECT_GT(total, 0);
  EXPECT_EQ(files.DiskSize(0), total);
  EXPECT_EQ(files.DiskSize(3), total);
  for (const std::uint8_t other : {1, 2, 4, 26}) EXPECT_EQ(files.DiskSize(other), -1) << int{other};
}

TEST_F(PosixFilesTest, HostPathsInDosForm) {
  struct Case {
    std::string host;
    bool ok;
    std::string dos;
  };
  const std::string here(files.GetDir(0).view());
  const Case cases[] = {
      {"/", true, "C:\\"},
      {"/home/anna/bild", true, "C:\\home\\anna\\bild"},
      {"//a/./b/../c/", true, "C:\\a\\c"},
      {"/a/../..", true, "C:\\"},
      {"x/y", true, here + "\\x\\y"},
      {".", true, here},
      {"/gr\xC3\xB6\xC3\x9F"
       "e",
       true,
       "C:\\gr\x94\xE1"
       "e"},
      {"/\xE6\x97\xA5", false, ""},
      {"/a\\b", false, ""},      // would read as two components
      {"/\xC0\xAF", false, ""},  // an overlong "/"
      {"/" + std::string(252, 'a'), true, "C:\\" + std::string(252, 'a')},
      {"/" + std::string(253, 'a'), false, ""},
  };
  for (const Case& c : cases) {
    PString out("unchanged");
    EXPECT_EQ(files.HostToDos(c.host, out), c.ok) << c.host;
    // On failure the output must keep its old value, so a caller may go on using what it had.
    EXPECT_EQ(out.view(), c.ok ? c.dos : "unchanged") << c.host;
  }
}

TEST_F(PosixFilesTest, FileOperations) {
  platform::FileHandle h = platform::kNoFile;
  ASSERT_EQ(files.Open("OUT.BIN", OpenMode::kCreate, h), kOk);
  EXPECT_GE(h, 0);
  EXPECT_EQ(files.LastResult(), kOk);
  // The handle is the host descriptor itself, which is why fcntl accepts it. With close-on-exec a
  // started program does not inherit it.
  EXPECT_NE(fcntl(h, F_GETFD) & FD_CLOEXEC, 0);
  const std::string text = "hello world";
  ASSERT_EQ(files.Write(h, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), kOk);
  EXPECT_EQ(files.Size(h), 11);
  // Offset 6 is the w in "hello world". Five bytes remain for a buffer of eight, and such a short
  // read is a success that only got reveals. The file came from kCreate, so that mode allows
  // reading back too.
  ASSERT_EQ(files.Seek(h, 6), kOk);
  std::array<std::uint8_t, 8> buf{};
  // Starts at a value no read here can produce, so a Read that leaves it alone is noticed.
  std::size_t got = 99;
  ASSERT_EQ(files.Read(h, buf.data(), buf.size(), got), kOk);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got)), "world");
  // The end of the file is not an error: the code stays kOk and the count is 0.
  ASSERT_EQ(files.Read(h, buf.data(), buf.size(), got), kOk);
  EXPECT_EQ(got, 0u);
  // A negative position gives DOS code 25, and LastResult repeats the code of the latest call.
  EXPECT_EQ(files.Seek(h, -1), 25);
  EXPECT_EQ(files.LastResult(), 25);
  EXPECT_EQ(files.Close(h), kOk);
  EXPECT_EQ(files.Close(h), kInvalidHandle);
  EXPECT_EQ(files.LastResult(), kInvalidHandle);
  EXPECT_EQ(files.Read(h, buf.data(), 1, got), kInvalidHandle);

  // Created anew through another spelling: the same file, truncated. Opened for reading
  // only: writing is refused.
  ASSERT_EQ(files.Open("out.bin", OpenMode::kCreate, h), kOk);
  EXPECT_EQ(files.Size(h), 0);
  EXPECT_EQ(files.Close(h), kOk);
  ASSERT_EQ(files.Open("out.bin", OpenMode::kRead, h), kOk);
  EXPECT_EQ(files.Write(h, buf.data(), 1), kAccessDenied);
  EXPECT_EQ(files.Close(h), kOk);

  struct stat st {};
  // Uses the exact host name: the later opens as out.bin must have reached this file and not made
  // a second one.
  ASSERT_EQ(stat("OUT.BIN", &st), 0);
  EXPECT_FALSE(Exists("out.bin"));
  // The umask can only be read by setting it, so it is cleared and put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // A new file asks for 0666 and the umask takes bits away; with 022 this leaves 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(PosixFilesTest, OpenFailures) {
  dir.WriteFile("plain", "x");
  dir.MakeDirs("sub");
  struct Case {
    const char* path;
    OpenMode mode;
    int code;
  };
  // A missing last part is kFileNotFound, while a missing directory, a file used as one, or
  // another drive is kPathNotFound. A directory cannot be opened in any of the three modes, and an
  // empty path counts as a missing file.
  const Case cases[] = {
      {"missing.pcx", OpenMode::kRead, kFileNotFound},
      {"missing.pcx", OpenMode::kReadWrite, kFileNotFound},
      {"nodir\\x.pcx", OpenMode::kRead, kPathNotFound},
      {"nodir\\x.pcx", OpenMode::kCreate, kPathNotFound},
      {"plain\\x.pcx", OpenMode::kCreate, kPathNotFound},
      {"D:\\plain", OpenMode::kRead, kPathNotFound},
      {"sub", OpenMode::kRead, kAccessDenied},
      {"SUB", OpenMode::kReadWrite, kAccessDenied},
      {"sub", OpenMode::kCreate, kAccessDenied},
      {"", OpenMode::kRead, kFileNotFound},
  };
  for (const Case& c : cases) {
    // Starts from a value that is not kNoFile, to show that a failed Open overwrites the handle.
    platform::FileHandle h = 42;
    EXPECT_EQ(files.Open(c.path, c.mode, h), c.code) << c.path;
    EXPECT_EQ(files.LastResult(), c.code) << c.path;
    EXPECT_EQ(h, platform::kNoFile) << c.path;
  }
  EXPECT_FALSE(Exists("missing.pcx")) << "kReadWrite opens existing files only";
}

TEST_F(PosixFilesTest, EraseAndRename) {
  dir.WriteFile("a.pcx", "A");
  dir.WriteFile("other.pcx", "O");
  dir.MakeDirs("sub");
  EXPECT_EQ(files.Erase("nodir\\a.pcx"), kPathNotFound);
  EXPECT_EQ(files.Erase("missing"), kFileNotFound);
  // The name is found through folding but belongs to a directory, which Erase refuses.
  EXPECT_EQ(files.Erase("SUB"), kAccessDenied);
  EXPECT_TRUE(Exists("sub"));

  // A rename may move a file into another directory; the new last part keeps the spelling given.
  EXPECT_EQ(files.Rename("A.PCX", "SUB\\b.pcx"), kOk);
  EXPECT_EQ(ReadAll("sub/b.pcx"), "A");
  // The target exists only as other.pcx, so the check for an existing target must fold case as
  // well. A plain host rename would not see a clash here.
  EXPECT_EQ(files.Rename("sub\\b.pcx", "OTHER.PCX"), kAccessDenied) << "DOS replaces nothing";
  EXPECT_EQ(ReadAll("other.pcx"), "O");
  EXPECT_EQ(files.Rename("missing", "x"), kFileNotFound);
  EXPECT_EQ(files.Rename("sub\\b.pcx", "nodir\\b.pcx"), kPathNotFound);
  // The target folds to the source itself. That match must not count as a file in the way, or the
  // spelling could never be changed.
  EXPECT_EQ(files.Rename("sub\\b.pcx", "sub\\B.PCX"), kOk) << "a change of case only";
  EXPECT_EQ(Find("sub\\*.pcx", 0).Names(), std::vector<std::string>{"B.PCX"});

  EXPECT_EQ(files.Erase("SUB\\b.pcx"), kOk);
  EXPECT_FALSE(Exists("sub/B.PCX"));
  EXPECT_EQ(files.LastResult(), kOk);
}

TEST_F(PosixFilesTest, WriteFailureIsDiskWriteError) {
  // A file-size limit with SIGXFSZ ignored makes write() fail with EFBIG.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The limit and the ignored signal stay in the child. Without the ignore, the signal's default
    // action would end the child before Write could return a code.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    // The exit codes tell the parent which step failed. _exit skips the destructors, so the child
    // does not remove the directory the parent is still using.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    PosixFileSystem own;
    platform::FileHandle h = platform::kNoFile;
    if (own.Open("ORBEL.PCX", OpenMode::kCreate, h) != kOk) _exit(11);
    const std::vector<std::uint8_t> data(10000, 7);
    // 10000 bytes pass the limit of 4096, so the first part may still reach the file. A write that
    // is only partly done has to count as a failure.
    const int code = own.Write(h, data.data(), data.size());
    _exit(code == kDiskWriteError && own.LastResult() == kDiskWriteError ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  platform::FileHandle h = platform::kNoFile;
  // On this device opening succeeds and writing fails for lack of space, so the error comes from
  // Write alone.
  ASSERT_EQ(files.Open("C:\\DEV\\FULL", OpenMode::kReadWrite, h), kOk);
  const std::uint8_t byte = 1;
  EXPECT_EQ(files.Write(h, &byte, 1), kDiskWriteError);
  EXPECT_EQ(files.Close(h), kOk);
}

TEST_F(PosixFilesTest, GuardedFileIsRemovedBySignalHandler) {
  dir.MakeDirs("orbel");
  dir.WriteFile("orbel/OUT.PCX", "partial");
  // The guard is given in another spelling than the file on disk, so it must be resolved before
  // the handler can use it. It is set before the fork, and the child inherits it.
  files.GuardIncomplete("ORBEL\\out.pcx");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A lambda without captures converts to the plain function pointer that signal takes. The
    // handler ends the process itself, so exit code 1 below means that it did not run.
    std::signal(SIGTERM, [](int) {
      platform::posix::RemoveGuardedFiles();
      _exit(0);
    });
    raise(SIGTERM);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child removed the file from the shared disk, but its memory is its own: the parent's guard
  // is still set at this point.
  EXPECT_FALSE(Exists("orbel/OUT.PCX"));

  // A cleared guard removes nothing.
  dir.WriteFile("orbel/OUT.PCX", "done");
  files.GuardIncomplete("ORBEL\\OUT.PCX");
  // An empty path clears the guard that was set one line before.
  files.GuardIncomplete("");
  platform::posix::RemoveGuardedFiles();
  EXPECT_TRUE(Exists("orbel/OUT.PCX"));
}

}  // namespace
