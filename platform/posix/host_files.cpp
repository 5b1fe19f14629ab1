#include "platform/posix/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/posix/headless_machine.h"

namespace platform::posix {

HostInput::~HostInput() {
  if (owned_ && fd_ >= 0) close(fd_);
}

bool HostInput::Open(const std::string& path) {
  int fd = STDIN_FILENO;
  if (path != "-") {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (fd != STDIN_FILENO) close(fd);
    return false;
  }
  fd_ = fd;
  owned_ = fd != STDIN_FILENO;
  regular_ = S_ISREG(st.st_mode);
  return true;
}

std::size_t HostInput::Read(std::uint8_t* data, std::size_t count) {
  std::size_t have = 0;
  while (have < count) {
    const ssize_t n = read(fd_, data + have, count - have);
    if (n > 0) {
      have += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed_ = true;
    break;
  }
  return have;
}

std::int64_t HostInput::Size() {
  if (!regular_) return -1;
  struct stat st {};
  return fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

bool HostInput::Seek(std::int64_t offset) {
  return regular_ && lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset;
}

HostOutput::~HostOutput() {
  Discard();
}

bool HostOutput::Create(const std::string& path) {
  if (path == "-") {
    stream_ = true;
    fd_ = STDOUT_FILENO;
    return true;
  }
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe (/dev/null, a FIFO) is written into; a file put in its place
    // would destroy it.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    stream_ = true;
    fd_ = fd;
    return true;
  }
  target_ = path;
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".tmp%06X", static_cast<unsigned>(pick() & 0xFFFFFF));
    const std::string temp = path + suffix;
    // Guarded before it exists, so no signal finds it unguarded; the name is new, so
    // nothing else can be removed in its place.
    GuardTemporary(temp);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = temp;
      return true;
    }
    GuardTemporary({});
    if (errno != EEXIST) return false;
  }
  return false;
}

bool HostOutput::Flush() {
  std::size_t done = 0;
  while (!failed_ && done < used_) {
    const ssize_t n = write(fd_, buffer_.data() + done, used_ - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      failed_ = true;
    }
  }
  used_ = 0;
  return !failed_;
}

bool HostOutput::Write(const std::uint8_t* data, std::size_t count) {
  if (failed_ || fd_ < 0) return false;
  while (count > 0) {
    if (used_ == buffer_.size() && !Flush()) return false;
    const std::size_t n = std::min(count, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, data, n);
    used_ += n;
    data += n;
    count -= n;
  }
  return true;
}

bool HostOutput::Commit() {
  if (fd_ < 0) return false;
  bool ok = Flush();
  if (stream_) {
    if (fd_ != STDOUT_FILENO) ok = close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
  }
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok && rename(temp_.c_str(), target_.c_str()) == 0) {
    temp_.clear();
    GuardTemporary({});
    return true;
  }
  Discard();
  return false;
}

void HostOutput::Discard() {
  if (stream_) {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) {
      close(fd_);
      fd_ = -1;
    }
    return;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  GuardTemporary({});
}

bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace platform::posix
