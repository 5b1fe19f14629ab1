// Files of the host named by host paths (any bytes), for the command line: an input
// read from a path or standard input, and an output that appears only when complete.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/byte_stream.h"

struct stat;

namespace platform::posix {

class HostInput final : public ByteSource {
 public:
  HostInput() = default;
  HostInput(const HostInput&) = delete;
  HostInput& operator=(const HostInput&) = delete;
  ~HostInput() override;

  // "-" is standard input. False when the path cannot be opened for reading (or names a
  // directory: EISDIR).
  bool Open(const std::string& path);
  std::size_t Read(std::uint8_t* data, std::size_t count) override;
  bool Failed() const override { return failed_; }
  std::int64_t Size() override;
  bool Seek(std::int64_t offset) override;
  // The errno of the call that failed Open or a Read; 0 while none has.
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool regular_ = false;
  bool failed_ = false;
  int error_ = 0;
};

// A file output is written to a temporary file in the target's folder and takes the
// target's place only in Commit: an unnamed file (O_TMPFILE) where the file system has
// them, which nothing, not even SIGKILL, leaves behind; else a file of a short random name,
// guarded against terminating signals. A symbolic link is written through: its final
// target is replaced (or made, where the link dangles) and the link stays. A replaced
// file's mode is kept, and its owner and group as far as the user may give them. Standard
// output, and a target that is a device or a pipe, are written as the bytes come. A broken
// pipe fails the write (EPIPE) instead of raising SIGPIPE.
class HostOutput final : public ByteSink {
 public:
  enum class Temporary { kUnnamed, kNamed };

  HostOutput() = default;
  HostOutput(const HostOutput&) = delete;
  HostOutput& operator=(const HostOutput&) = delete;
  ~HostOutput() override;

  // "-" is standard output. False when nothing can be created beside the target, or the
  // target is a directory (EISDIR). kNamed skips the unnamed file (for the tests of the
  // other way).
  bool Create(const std::string& path, Temporary temporary = Temporary::kUnnamed);
  bool Write(const std::uint8_t* data, std::size_t count) override;
  // Writes what is buffered and puts the file in the target's place. False on any
  // failure of the file's life; the temporary file is then gone.
  bool Commit();
  // Removes the temporary file (nothing happens to standard output).
  void Discard();
  // The errno of the first call that failed Create, a Write or Commit; 0 while none has.
  int Error() const { return error_; }

 private:
  // False with the errno kept.
  bool Fail(int error);
  // Puts the path's final target in `target`, links followed; false where it cannot be
  // found (a loop, a link that cannot be read).
  bool FollowLinks(const std::string& path, std::string& target);
  // Writes into what the path names, as the bytes come.
  bool OpenStream(const std::string& path, int flags);
  // Gives the new file the mode, owner and group of the file it replaces.
  void KeepAttributes(const struct stat& replaced);
  bool Flush();
  // Closes the file; false with the errno kept where that fails.
  bool Closed();
  bool CreateUnnamed();
  bool CreateNamed();
  // Gives the unnamed file a temporary name; false where it cannot have one.
  bool NameUnnamed();

  int fd_ = -1;
  int dir_ = -1;         // the target's folder, while a temporary file is in it
  bool stream_ = false;  // written as it comes: standard output, or a device opened here
  bool unnamed_ = false;
  bool failed_ = false;
  int error_ = 0;
  std::string name_;  // the target's name in its folder
  std::string temp_;  // the temporary file's name there, while it has one
  std::array<std::uint8_t, 1 << 16> buffer_{};
  std::size_t used_ = 0;
};

// Whether standard output is a terminal (no picture is written there).
bool StandardOutputIsTerminal();

}  // namespace platform::posix
