/*
 * Looks up, lists, creates and copies files of the host by path, and finds the running program's
 * own file. Name lookup and listing share one sorted directory read, so their results do not
 * depend on the order in which the system returns entries. Failures come back as return values,
 * with errno saved before a later call can change it.
 */
#include "platform/posix/host_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

namespace platform::posix {

namespace {

// ASCII letters only, whatever the locale; other bytes must match exactly.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

// char may be signed, which would put bytes from 0x80 up before the ASCII ones.
bool LessBytes(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// Every name in dir but "." and ".."; false when it cannot be read.
bool Names(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (const dirent* entry = readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end(), LessBytes);
  return true;
}

// Writes all of it, through interruptions; false on a failed write (errno set).
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno; without a value here the caller could take the failure
      // for error 0, success.
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

EntryKind KindOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
    if (S_ISREG(st.st_mode)) return EntryKind::kFile;
    return EntryKind::kOther;
  }
  // stat fails on a broken link, while lstat sees the link itself.
  return lstat(path.c_str(), &st) == 0 ? EntryKind::kOther : EntryKind::kNone;
}

std::string FindName(const std::string& dir, std::string_view name) {
  std::vector<std::string> names;
  if (!Names(dir, names)) return {};
  // The exact name is sought through the whole list first: with "DATA" and "Data" present, "Data"
  // finds itself, while "data" gets "DATA".
  if (std::find(names.begin(), names.end(), name) != names.end()) return std::string(name);
  for (const std::string& n : names)
    if (SameIgnoringCase(n, name)) return n;
  return {};
}

// Appends to `names` without clearing it, and leaves it untouched on failure.
bool ListFiles(const std::string& dir, std::vector<std::string>& names) {
  std::vector<std::string> all;
  if (!Names(dir, all)) return false;
  for (std::string& n : all)
    if (KindOf(dir + "/" + n) == EntryKind::kFile) names.push_back(std::move(n));
  return true;
}

int MakeDirectory(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int CopyToNewFile(const std::string& from, const std::string& to, bool& readFailed) {
  // Set before the open so that the early return already blames the source; from then on only a
  // failed read sets it again.
  readFailed = true;
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  readFailed = false;
  // O_EXCL makes the check and the creation one step, and refuses even a broken link at `to`.
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    const int error = errno;
    close(in);
    return error;
  }
  int error = 0;
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      readFailed = true;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) {
      error = errno;
      break;
    }
  }
  close(in);
  // close can report a write error that came late; an earlier error is kept, as it is the cause.
  if (close(out) != 0 && error == 0) error = errno;
  // The file is ours (O_EXCL made it), so a part of a copy can go.
  if (error != 0) unlink(to.c_str());
  return error;
}

std::string ProgramPath() {
  std::array<char, PATH_MAX> path{};
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  return std::string(path.data(), static_cast<std::size_t>(n));
}

// "/opt/app/run" gives "/opt/app"; an empty program path has no slash and gives an empty string.
std::string ProgramDirectory() {
  const std::string exe = ProgramPath();
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace platform::posix
