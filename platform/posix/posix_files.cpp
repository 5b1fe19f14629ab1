/*
 * Carries out DOS-style file calls with POSIX ones and answers with DOS result codes. A path
 * argument goes through Resolve, which builds an absolute host path component by component for the
 * system call; a failing errno is then translated by PathError or HandleError. A search is a
 * snapshot: FindFirst collects the matching entries under a handle, and FindNext hands them out
 * one at a time. Names change between CP437 and UTF-8 on the way, so a host name without a CP437
 * form stays out of searches. Calls that return a code also leave it in last_ for LastResult.
 */
#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/cp437.h"
#include "platform/posix/signals.h"

namespace platform::posix {

namespace {

constexpr int kTooManyOpenFiles = 4;
constexpr int kSeekError = 25;

// Empty when getcwd fails, for instance because the directory has been removed; the callers test
// for that.
std::string CurrentDirectory() {
  std::array<char, PATH_MAX> buffer{};
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  return buffer.data();
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Case folding for names: ASCII letters and the letters of code page 437 that it holds
// in both cases.
unsigned char FoldCase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  switch (c) {
    case 0x84:
      return 0x8E;  // ä
    case 0x94:
      return 0x99;  // ö
    case 0x81:
      return 0x9A;  // ü
    case 0x87:
      return 0x80;  // ç
    case 0x82:
      return 0x90;  // é
    case 0x86:
      return 0x8F;  // å
    case 0x91:
      return 0x92;  // æ
    case 0xA4:
      return 0xA5;  // ñ
    default:
      return c;
  }
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Byte order as unsigned codes, a prefix first.
bool LessBytes(std::string_view a, std::string_view b) {
  // Plain char may be signed, and then 0x84 would sort before 'A'; the casts prevent that.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// * matches any run of characters, ? exactly one; letters without regard to case.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  // Greedy matching with one point of return: starP is the latest star and starN the place in the
  // name where the text after it is being tried. With "*.PCX" and "A.B.PCX" the first dot matches,
  // P fails against B, and the star grows until it covers "A.B". An earlier star never needs
  // another try, since the latest one can take up any extra text itself.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star is tested before equality, so a literal * in the name cannot use it up as an
      // ordinary character.
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldCase(static_cast<unsigned char>(pattern[p])) ==
                                         FoldCase(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // Mismatch: the latest star takes one byte more and the pattern resumes just after it.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so only stars may have been left over: "AB?" fails on "AB".
  return p == pattern.size();
}

// As on DOS, "NAME.*" also finds "NAME" without an extension, so "*.*" finds every name.
bool PatternMatches(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  // "*.*" fails on "README" for want of a dot; without its last two characters it is "*", which
  // matches.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

// The CP437 form of a host name; nothing when the program cannot hold it. A "\\" in it
// would split it into two components of a DOS path, so such a name is not the program's.
std::optional<std::string> ProgramName(std::string_view hostName) {
  std::string cp;
  // The length is checked after conversion, in CP437 bytes. A PString would cut a longer name
  // silently, and the cut name would no longer lead back to its file.
  if (!Utf8ToCp437(hostName, cp) || cp.empty() || cp.size() > PString::kCapacity ||
      cp.find('\\') != std::string::npos)
    return {};
  return cp;
}

std::string Join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  // The root already ends in a slash, so "/" and "X" give "/X", not "//X".
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string JoinComponents(const std::vector<std::string>& comps) {
  if (comps.empty()) return "/";
  std::string out;
  for (const auto& c : comps) {
    out += '/';
    out += c;
  }
  return out;
}

// The host name of one component in dir: the exact name if it exists, else the first
// case-insensitive match in byte order, else the name as written.
std::string LookUp(const std::string& dir, std::string_view cpName) {
  std::string written = Cp437ToUtf8(cpName);
  struct stat st {};
  // An exact spelling wins even where another case variant sorts first. lstat rather than stat, so
  // that a dangling link counts as existing.
  if (lstat(Join(dir, written).c_str(), &st) == 0) return written;
  DIR* d = opendir(dir.c_str());
  // A missing or unreadable folder is no error here; the system call made later on the path
  // reports it.
  if (d == nullptr) return written;
  std::string best;
  std::string bestCp;
  while (const dirent* e = readdir(d)) {
    const std::string_view host = e->d_name;
    if (host == "." || host == "..") continue;
    const auto cp = ProgramName(host);
    if (!cp || !SameIgnoringCase(*cp, cpName)) continue;
    // readdir promises no order, so the smallest name is taken to make the choice repeatable:
    // "ABC" wins over "Abc".
    if (best.empty() || LessBytes(*cp, bestCp)) {
      best = host;
      bestCp = *cp;
    }
  }
  closedir(d);
  return best.empty() ? written : best;
}

// Splits "C:\X\*.PCX" into the directory part ("C:\X\") and the last component.
void SplitLast(std::string_view path, std::string_view& dir, std::string_view& last) {
  // The separator stays with the directory part: "C:\*.*" must give "C:\", because a bare "C:"
  // resolves to the current directory. "C:*.PCX" does split into "C:" and "*.PCX".
  std::size_t cut = 0;
  if (path.size() >= 2 && path[1] == ':') cut = 2;
  for (std::size_t i = path.size(); i > cut; --i) {
    if (IsSeparator(path[i - 1])) {
      cut = i;
      break;
    }
  }
  dir = path.substr(0, cut);
  last = path.substr(cut);
}

std::string ParentOf(const std::string& host) {
  const std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return host.substr(0, slash);
}

bool IsDirectory(const std::string& host) {
  struct stat st {};
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// EBADF on an open descriptor means the wrong direction (a read-only file written to).
int HandleError(FileHandle handle, int ioError) {
  // Reads errno, so it must be called straight after the failing read or write.
  if (errno != EBADF) return ioError;
  return fcntl(handle, F_GETFD) >= 0 ? dos::kAccessDenied : dos::kInvalidHandle;
}

// A failed open, erase or rename as a DOS code.
int PathError(int err, const std::string& host) {
  switch (err) {
    case ENOENT:
      // POSIX has one code for both cases where DOS has two: for "/A/B.PCX" the file is missing if
      // /A is a directory, otherwise the path is.
      return IsDirectory(ParentOf(host)) ? dos::kFileNotFound : dos::kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    default:
      return dos::kAccessDenied;  // EACCES, EPERM, EISDIR, EROFS, ETXTBSY, ...
  }
}

std::int32_t DosTime(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1 << 21) | (1 << 16);  // 1980-01-01 00:00, the earliest DOS time
  // The year has seven bits, 0 to 127 counted from 1980, so 2107 is the last that fits.
  if (year > 2107) year = 2107;
  // From the top: year, month, day, hour, minute and seconds halved. The time 13:30:20 gives 13 <<
  // 11 | 30 << 5 | 10 = 27594 in the low 16 bits. The work is done unsigned because years from
  // 2044 on reach bit 31; the result is then negative.
  const auto packed = (static_cast<std::uint32_t>(year - 1980) << 25) |
                      (static_cast<std::uint32_t>(tm.tm_mon + 1) << 21) |
                      (static_cast<std::uint32_t>(tm.tm_mday) << 16) |
                      (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
                      (static_cast<std::uint32_t>(tm.tm_min) << 5) |
                      static_cast<std::uint32_t>(tm.tm_sec / 2);
  return static_cast<std::int32_t>(packed);
}

}  // namespace

// The results of one FindFirst, fixed at that moment, so files made or erased during the walk do
// not disturb it. `next` is the index of the entry to hand out next.
struct PosixFileSystem::Search {
  struct Entry {
    PString name;
    std::uint8_t attr;
    std::int32_t time;
    std::int32_t size;
  };
  std::vector<Entry> entries;
  std::size_t next = 0;
};

PosixFileSystem::PosixFileSystem() = default;
PosixFileSystem::~PosixFileSystem() = default;

// Succeeds for paths that do not exist too, since a file to be created must also get a host path.
// With the current directory /home/u, "..\pics\A.PCX" starts as home, u; the ".." drops u, "pics"
// is looked up in /home, and "A.PCX" in the folder found there.
bool PosixFileSystem::Resolve(std::string_view dosPath, std::string& hostPath) {
  // The system calls stop at a NUL and would act on a shorter path than the one given.
  if (dosPath.find('\0') != std::string_view::npos) return false;
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    if (dosPath[0] != 'C' && dosPath[0] != 'c') return false;
    dosPath.remove_prefix(2);
  }
  std::vector<std::string> comps;
  // The drive is already cut off, so "C:X" is relative as well. The parts of the current directory
  // are host names and go in without a lookup.
  if (dosPath.empty() || !IsSeparator(dosPath.front())) {
    const std::string cwd = CurrentDirectory();
    if (cwd.empty() || cwd.front() != '/') return false;
    std::size_t pos = 1;
    while (pos < cwd.size()) {
      const std::size_t slash = std::min(cwd.find('/', pos), cwd.size());
      if (slash > pos) comps.emplace_back(cwd.substr(pos, slash - pos));
      pos = slash + 1;
    }
  }
  std::size_t pos = 0;
  while (pos < dosPath.size()) {
    std::size_t end = pos;
    while (end < dosPath.size() && !IsSeparator(dosPath[end])) ++end;
    const std::string_view comp = dosPath.substr(pos, end - pos);
    pos = end + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // Purely textual: after a symbolic link this returns to the folder holding the link, not to
      // the parent of its target. At the root it has no effect.
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    // The components before this one already have their host spelling, so the lookup searches the
    // real folder.
    comps.push_back(LookUp(JoinComponents(comps), comp));
  }
  hostPath = JoinComponents(comps);
  return true;
}

int PosixFileSystem::FindFirst(std::string_view path, std::uint8_t searchAttr, SearchRec& rec) {
  // A record used again gives up its previous search first, which would otherwise stay in
  // searches_.
  FindClose(rec);
  std::string_view dirPart;
  std::string_view pattern;
  SplitLast(path, dirPart, pattern);
  std::string dir;
  if (!Resolve(dirPart, dir) || !IsDirectory(dir)) return last_ = dos::kPathNotFound;

  auto search = std::make_unique<Search>();
  // Takes the host path for the system calls and the CP437 name for matching and for the result.
  // stat follows links, so a link is listed with the type, size and time of its target.
  const auto add = [&](const std::string& host, std::string_view name) {
    if (!PatternMatches(pattern, name)) return;
    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return;  // a broken link
    std::uint8_t a = 0;
    if (S_ISDIR(st.st_mode)) {
      a |= attr::kDirectory;
    } else if (S_ISREG(st.st_mode)) {
      a |= attr::kArchive;
    } else {
      a |= attr::kSystem;
    }
    if (name.front() == '.' && name != "." && name != "..") a |= attr::kHidden;
    constexpr std::uint8_t kSpecial = attr::kHidden | attr::kSystem | attr::kDirectory;
    // Hidden, system and directory entries appear only if searchAttr asks for them, and then in
    // addition to the plain files, not instead of them. The archive and read-only bits never
    // exclude an entry.
    if ((a & kSpecial & ~searchAttr) != 0) return;
    // The mode bits decide for everyone (root too); access() adds what this user may not write.
    if ((st.st_mode & 0222) == 0 || access(host.c_str(), W_OK) != 0) a |= attr::kReadOnly;
    // The record holds 32 signed bits, so a file of 3 GiB is listed with 2147483647 bytes.
    const std::int64_t size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    search->entries.push_back({PString(name), a, DosTime(st.st_mtime),
                               static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX))});
  };

  // The dot entries are added by hand, ahead of the others, and skipped in the loop below; the
  // root gets no "..".
  add(dir, ".");
  if (dir != "/") add(Join(dir, ".."), "..");
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string_view host = e->d_name;
      if (host == "." || host == "..") continue;
      const auto cp = ProgramName(host);
      if (!cp) continue;
      add(Join(dir, host), *cp);
    }
    closedir(d);
  }
  if (search->entries.empty()) return last_ = dos::kNoMoreFiles;
  rec.handle = nextSearch_++;
  if (nextSearch_ < 0) nextSearch_ = 0;
  searches_[rec.handle] = std::move(search);
  // At least one entry exists here, so this fills rec with the first and returns kOk.
  return FindNext(rec);
}

int PosixFileSystem::FindNext(SearchRec& rec) {
  const auto it = searches_.find(rec.handle);
  if (it == searches_.end()) {
    rec.handle = -1;
    return last_ = dos::kNoMoreFiles;
  }
  Search& s = *it->second;
  // A search that runs out frees itself and resets the handle, so a further FindNext gives the
  // same code and FindClose has nothing left to do.
  if (s.next >= s.entries.size()) {
    searches_.erase(it);
    rec.handle = -1;
    return last_ = dos::kNoMoreFiles;
  }
  const auto& e = s.entries[s.next++];
  rec.Name = e.name;
  rec.Attr = e.attr;
  rec.Time = e.time;
  rec.Size = e.size;
  return last_ = dos::kOk;
}

void PosixFileSystem::FindClose(SearchRec& rec) {
  if (rec.handle >= 0) searches_.erase(rec.handle);
  rec.handle = -1;
}

PString PosixFileSystem::GetDir(std::uint8_t drive) {
  if (drive == 0 || drive == 3) {
    PString dos;
    if (HostToDos(CurrentDirectory(), dos)) return dos;
    // Used when the current directory has no CP437 form or is too long for a PString.
    return PString("C:\\");
  }
  if (drive > 26) return {};
  PString out;
  // Drives count from 1, so 1 gives "A:\". Drives other than C: are shown at their root, though
  // Resolve refuses paths on them.
  out += static_cast<char>('A' + drive - 1);
  out += ":\\";
  return out;
}

std::int64_t PosixFileSystem::DiskSize(std::uint8_t drive) {
  if (drive != 0 && drive != 3) return -1;
  struct statvfs vfs {};
  if (statvfs("/", &vfs) != 0) return -1;
  // f_blocks counts in units of f_frsize, not of f_bsize.
  return static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
}

int PosixFileSystem::Open(std::string_view path, OpenMode mode, FileHandle& handle) {
  // Set before any check, so that a failed open leaves no stale handle behind.
  handle = kNoFile;
  std::string host;
  if (path.empty()) return last_ = dos::kFileNotFound;
  if (!Resolve(path, host)) return last_ = dos::kPathNotFound;
  int flags = O_CLOEXEC | O_NONBLOCK;  // no hanging on a fifo; cleared below
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::kCreate:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  int fd = -1;
  do {
    fd = open(host.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_ = PathError(errno, host);
  struct stat st {};
  // POSIX lets a directory be opened for reading, so it has to be turned away here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return last_ = dos::kAccessDenied;
  }
  // Left non-blocking, a fifo or device without data ready would fail with EAGAIN, which Read
  // would report as a disk error.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle = fd;
  return last_ = dos::kOk;
}

// Repeats because a pipe or terminal may deliver less than was asked for. kOk with got below count
// therefore means the end of the file; after an error got still counts the bytes that arrived
// before it.
int PosixFileSystem::Read(FileHandle handle, std::uint8_t* data, std::size_t count,
                          std::size_t& got) {
  got = 0;
  if (handle < 0) return last_ = dos::kInvalidHandle;
  while (got < count) {
    const ssize_t n = read(handle, data + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_ = HandleError(handle, dos::kDiskReadError);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return last_ = dos::kOk;
}

int PosixFileSystem::Write(FileHandle handle, const std::uint8_t* data, std::size_t count) {
  if (handle < 0) return last_ = dos::kInvalidHandle;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = write(handle, data + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_ = HandleError(handle, dos::kDiskWriteError);
    }
    // Without this a write that makes no progress would loop forever.
    if (n == 0) return last_ = dos::kDiskWriteError;
    done += static_cast<std::size_t>(n);
  }
  return last_ = dos::kOk;
}

int PosixFileSystem::Seek(FileHandle handle, std::int64_t offset) {
  if (handle < 0) return last_ = dos::kInvalidHandle;
  if (offset < 0) return last_ = kSeekError;
  if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0)
    return last_ = errno == EBADF ? dos::kInvalidHandle : kSeekError;
  return last_ = dos::kOk;
}

std::int64_t PosixFileSystem::Size(FileHandle handle) {
  struct stat st {};
  if (handle < 0 || fstat(handle, &st) != 0) {
    last_ = dos::kInvalidHandle;
    return -1;
  }
  last_ = dos::kOk;
  return st.st_size;
}

int PosixFileSystem::Close(FileHandle handle) {
  if (handle < 0) return last_ = dos::kInvalidHandle;
  if (close(handle) != 0) {
    if (errno == EBADF) return last_ = dos::kInvalidHandle;
    // After EINTR Linux has already released the descriptor; a second close could hit a file
    // opened since, so this counts as closed.
    if (errno != EINTR) return last_ = dos::kDiskWriteError;  // a late write error
  }
  return last_ = dos::kOk;
}

int PosixFileSystem::Erase(std::string_view path) {
  std::string host;
  if (path.empty()) return last_ = dos::kFileNotFound;
  if (!Resolve(path, host)) return last_ = dos::kPathNotFound;
  struct stat st {};
  // lstat, so a link to a directory is not taken for one and can itself be erased.
  if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return last_ = dos::kAccessDenied;
  if (unlink(host.c_str()) != 0) return last_ = PathError(errno, host);
  // The guard goes with the file; otherwise a terminating signal could remove a later file of the
  // same name.
  if (IncompleteFileGuard().Guards(host)) IncompleteFileGuard().Clear();
  return last_ = dos::kOk;
}

int PosixFileSystem::Rename(std::string_view from, std::string_view to) {
  std::string src;
  std::string dst;
  if (from.empty() || to.empty()) return last_ = dos::kFileNotFound;
  if (!Resolve(from, src) || !Resolve(to, dst)) return last_ = dos::kPathNotFound;
  struct stat srcSt {};
  if (lstat(src.c_str(), &srcSt) != 0) return last_ = PathError(errno, src);
  struct stat dstSt {};
  if (lstat(dst.c_str(), &dstSt) == 0) {
    // DOS never replaces a file by renaming; only a change of case names the same one.
    if (dstSt.st_dev != srcSt.st_dev || dstSt.st_ino != srcSt.st_ino)
      return last_ = dos::kAccessDenied;
    // Resolve returned the existing spelling for the target, so the new one must come from `to`:
    // renaming "a.pcx" to "A.PCX" finds a.pcx both times, and only this step makes the target
    // A.PCX.
    std::string_view dirPart;
    std::string_view name;
    SplitLast(to, dirPart, name);
    dst = Join(ParentOf(dst), Cp437ToUtf8(name));
  }
  if (rename(src.c_str(), dst.c_str()) != 0) return last_ = PathError(errno, dst);
  return last_ = dos::kOk;
}

void PosixFileSystem::GuardIncomplete(std::string_view path) {
  IncompleteFileGuard().Clear();
  std::string host;
  // The resolved path is absolute, so a later change of the working directory does not affect the
  // guard. An empty path only clears it.
  if (!path.empty() && Resolve(path, host)) IncompleteFileGuard().Set(AT_FDCWD, host);
}

// The reverse of Resolve without touching the files: "/home/u/../x" becomes "C:\home\x". A
// relative path is put after the current directory, and an empty one means that directory itself.
// On failure dosPath keeps its value.
bool PosixFileSystem::HostToDos(std::string_view hostPath, PString& dosPath) {
  std::string full;
  if (hostPath.empty() || hostPath.front() != '/') {
    full = CurrentDirectory();
    if (full.empty()) return false;
    full += '/';
  }
  full += hostPath;
  std::vector<std::string> comps;
  std::size_t pos = 0;
  while (pos < full.size()) {
    const std::size_t slash = std::min(full.find('/', pos), full.size());
    const std::string_view comp = std::string_view(full).substr(pos, slash - pos);
    pos = slash + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    std::string cp;
    if (!Utf8ToCp437(comp, cp) || cp.find('\\') != std::string::npos) return false;
    comps.push_back(std::move(cp));
  }
  std::string out = "C:\\";
  for (std::size_t i = 0; i < comps.size(); ++i) {
    if (i > 0) out += '\\';
    out += comps[i];
  }
  // Refused here because the PString would cut the path and so name something else.
  if (out.size() > PString::kCapacity) return false;
  dosPath = PString(out);
  return true;
}

}  // namespace platform::posix
