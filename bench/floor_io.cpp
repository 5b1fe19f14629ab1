// The floor of a command-line run: reads the inputs whole and writes a file's bytes as a
// new file that takes the output's place, as the program does, and nothing else.
//   floor_io DEPTH PATTERN BYTES OUTPUT
// And a small launcher that prints a program's peak resident memory in KiB: a child
// spawned by the big benchmark process would count that process's pages as its own.
//   floor_io --peak PROGRAM ARGS...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool ReadAll(const char* path, std::vector<char>& bytes) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  char buffer[1 << 16];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  return close(fd) == 0;
}

}  // namespace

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

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--peak") return Peak(argv + 2);
  if (argc != 5) return 2;
  std::vector<char> depth, pattern, bytes;
  if (!ReadAll(argv[1], depth) || !ReadAll(argv[2], pattern) || !ReadAll(argv[3], bytes)) return 1;
  const std::string temp = std::string(argv[4]) + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 1;
  for (std::size_t at = 0; at < bytes.size(); at += 1 << 16) {
    const std::size_t n = std::min<std::size_t>(1 << 16, bytes.size() - at);
    if (write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) return 1;
  }
  if (close(fd) != 0 || std::rename(temp.c_str(), argv[4]) != 0) return 1;
  return 0;
}
