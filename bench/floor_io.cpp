// The floor of a command-line run: reads the inputs and writes a file's bytes, as the
// program does, through one buffer, and nothing else.
//   floor_io DEPTH PATTERN BYTES OUTPUT      (OUTPUT - : standard output; else a new
//                                            file that takes the output's place)
// And a small launcher that prints a program's peak resident memory in KiB: a child
// spawned by the big benchmark process would count that process's pages as its own.
//   floor_io --peak PROGRAM ARGS...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

std::array<char, 1 << 16> buffer;

// Reads the file through the buffer; writes what it read to `to` unless that is -1.
bool Pass(const char* path, int to) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  bool ok = true;
  for (ssize_t n; ok && (n = read(fd, buffer.data(), buffer.size())) > 0;)
    ok = to < 0 || write(to, buffer.data(), static_cast<std::size_t>(n)) == n;
  return close(fd) == 0 && ok;
}

int Peak(char** argv) {
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return 1;
  std::printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--peak") return Peak(argv + 2);
  if (argc != 5) return 2;
  if (!Pass(argv[1], -1) || !Pass(argv[2], -1)) return 1;
  const bool toStdout = std::string(argv[4]) == "-";
  const std::string temp = std::string(argv[4]) + ".tmp";
  const int fd = toStdout ? 1 : open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0 || !Pass(argv[3], fd)) return 1;
  if (toStdout) return 0;
  return close(fd) == 0 && std::rename(temp.c_str(), argv[4]) == 0 ? 0 : 1;
}
