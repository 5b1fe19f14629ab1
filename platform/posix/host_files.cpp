#include "platform/posix/host_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/posix/signals.h"

namespace platform::posix {

HostInput::~HostInput() {
  if (owned_ && fd_ >= 0) close(fd_);
}

bool HostInput::Open(const std::string& path) {
  int fd = STDIN_FILENO;
  if (path != "-") {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error_ = errno;
      return false;
    }
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error_ = S_ISDIR(st.st_mode) ? EISDIR : errno;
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
    if (n < 0 && !failed_) {
      failed_ = true;
      error_ = errno;
    }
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

namespace {

// ".orbel3d-" and eight hex digits: well within NAME_MAX whatever the target's name.
std::string TemporaryName(std::mt19937& pick) {
  char name[24];
  std::snprintf(name, sizeof name, ".orbel3d-%08X", static_cast<unsigned>(pick()));
  return name;
}

// A fresh temporary name in dir that `claim` has made a file of; empty where none could
// be (`claim` fails with EEXIST where the name is taken, and another is tried). The name is
// guarded before it exists, so no signal finds it unguarded; it is new, so nothing else can
// be removed in its place.
template <class Claim>
std::string ClaimTemporaryName(int dir, const Claim& claim) {
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TemporaryName(pick);
    TemporaryFileGuard().Set(dir, temp);
    if (claim(temp)) return temp;
    TemporaryFileGuard().Clear();
    if (errno != EEXIST) break;
  }
  return {};
}

// The folder of a path, with its slash, or "." for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// What /proc shows an open file as: a name that links it anew.
std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// A write whose broken pipe is an EPIPE failure and never the signal: SIGPIPE is held
// back for the call, and the one the write raised is taken away again. A SIGPIPE that was
// already pending (sent from outside) stays, and ends the program when let through.
ssize_t WriteWithoutPipeSignal(int fd, const std::uint8_t* data, std::size_t count) {
  sigset_t pipe, old, pending;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = write(fd, data, count);
  const int error = errno;
  if (n < 0 && error == EPIPE && !wasPending) {
    const timespec now{};
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return n;
}

}  // namespace

HostOutput::~HostOutput() {
  Discard();
}

bool HostOutput::Fail(int error) {
  if (error_ == 0) error_ = error;
  return false;
}

bool HostOutput::FollowLinks(const std::string& path, std::string& target) {
  target = path;
  // As many links as the kernel follows in one path.
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (hops == 40) return Fail(ELOOP);
    // st_size is the link's length, or 0 where the file system does not say: read with
    // more room until the whole link fits.
    std::string link(std::max<std::size_t>(static_cast<std::size_t>(st.st_size), 255) + 1, '\0');
    ssize_t n = 0;
    while ((n = readlink(target.c_str(), link.data(), link.size())) >= 0 &&
           static_cast<std::size_t>(n) == link.size()) {
      if (link.size() > (1u << 16)) return Fail(ENAMETOOLONG);
      link.resize(2 * link.size());
    }
    if (n < 0) return Fail(errno);
    link.resize(static_cast<std::size_t>(n));
    if (link.empty()) return Fail(ENOENT);
    if (link.front() == '/') {
      target = link;
      continue;
    }
    // A relative link starts in the folder that holds it; that folder is written out in
    // full, so the path does not grow with every link of a chain.
    char* real = realpath(FolderOf(target).c_str(), nullptr);
    if (real == nullptr) return Fail(errno);
    const std::string base = real;
    std::free(real);
    target = (base == "/" ? base : base + "/") + link;
  }
}

bool HostOutput::Create(const std::string& path, Temporary temporary) {
  if (path == "-") {
    stream_ = true;
    fd_ = STDOUT_FILENO;
    return true;
  }
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  // A name too long is refused now, not when the finished picture is to take it.
  if (!exists && errno == ENAMETOOLONG) return Fail(errno);
  if (exists && S_ISDIR(st.st_mode)) return Fail(EISDIR);
  // A device or a pipe (/dev/null, a FIFO) is written into; a file put in its place would
  // destroy it.
  if (exists && !S_ISREG(st.st_mode)) return OpenStream(path, 0);
  std::string target;
  if (!FollowLinks(path, target)) return false;
  struct stat end {};
  if (exists &&
      (stat(target.c_str(), &end) != 0 || end.st_dev != st.st_dev || end.st_ino != st.st_ino)) {
    // A link that only the kernel can follow (/dev/stdout, through /proc/self/fd/1, to the
    // file the shell opened): the file is written into where it is.
    return OpenStream(path, O_TRUNC);
  }
  const std::size_t slash = target.rfind('/');
  name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name_.empty()) return Fail(EISDIR);  // "folder/" names a folder, as for open(2)
  // Only searched, never read: a folder one may write but not list will do.
  dir_ = open(FolderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) return Fail(errno);
  const long longest = fpathconf(dir_, _PC_NAME_MAX);
  bool made = false;
  if (longest > 0 && name_.size() > static_cast<std::size_t>(longest)) {
    Fail(ENAMETOOLONG);
  } else {
    made = (temporary == Temporary::kUnnamed && CreateUnnamed()) || CreateNamed();
  }
  if (!made) {
    close(dir_);
    dir_ = -1;
    return false;
  }
  if (exists) KeepAttributes(st);
  return true;
}

bool HostOutput::OpenStream(const std::string& path, int flags) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | flags);
  if (fd < 0) return Fail(errno);
  stream_ = true;
  fd_ = fd;
  return true;
}

void HostOutput::KeepAttributes(const struct stat& replaced) {
  // The owner first: a change of owner takes the set-user-ID bit away. One who may not
  // give the file away may still give it a group he is in.
  if (fchown(fd_, replaced.st_uid, replaced.st_gid) != 0 && errno == EPERM)
    (void)fchown(fd_, static_cast<uid_t>(-1), replaced.st_gid);
  (void)fchmod(fd_, replaced.st_mode & 07777);
}

bool HostOutput::CreateUnnamed() {
  const int fd = openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;  // a file system without them, or no permission: named, then
  // It is linked into place through /proc at the end; without /proc it never could be.
  if (access(ProcPath(fd).c_str(), F_OK) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  unnamed_ = true;
  return true;
}

bool HostOutput::CreateNamed() {
  int error = 0;
  temp_ = ClaimTemporaryName(dir_, [this, &error](const std::string& temp) {
    fd_ = openat(dir_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    error = errno;
    return fd_ >= 0;
  });
  return !temp_.empty() || Fail(error);
}

bool HostOutput::NameUnnamed() {
  const std::string from = ProcPath(fd_);
  int error = 0;
  temp_ = ClaimTemporaryName(dir_, [&](const std::string& temp) {
    const bool linked = linkat(AT_FDCWD, from.c_str(), dir_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
    error = errno;
    return linked;
  });
  return !temp_.empty() || Fail(error);
}

bool HostOutput::Flush() {
  std::size_t done = 0;
  while (!failed_ && done < used_) {
    const ssize_t n = WriteWithoutPipeSignal(fd_, buffer_.data() + done, used_ - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      failed_ = true;
      Fail(n < 0 ? errno : EIO);
    }
  }
  used_ = 0;
  return !failed_;
}

bool HostOutput::Closed() {
  return close(fd_) == 0 || Fail(errno);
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
    if (fd_ != STDOUT_FILENO) ok = Closed() && ok;
    fd_ = -1;
    return ok;
  }
  // The unnamed file is named for the moment from its link to its rename, so that the
  // target is replaced in one step, and only after the file was closed without an error.
  if (ok && unnamed_) ok = NameUnnamed();
  ok = Closed() && ok;
  fd_ = -1;
  if (ok && (renameat(dir_, temp_.c_str(), dir_, name_.c_str()) == 0 || Fail(errno))) {
    temp_.clear();
    TemporaryFileGuard().Clear();
    Discard();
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
  if (!temp_.empty()) {
    unlinkat(dir_, temp_.c_str(), 0);
    temp_.clear();
    TemporaryFileGuard().Clear();
  }
  if (dir_ >= 0) close(dir_);
  dir_ = -1;
}

bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace platform::posix
