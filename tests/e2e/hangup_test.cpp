// A terminal that goes away without sending a hangup signal (the program's terminal is not
// its controlling terminal) must still end the program, not leave it spinning.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "harness.h"

namespace {

const std::string kProgram = std::string(ORBEL_BINARY_DIR) + "/orbel3d";

// Reads what the program writes until the menu's title shows or the time is up.
bool WaitForTitle(int master) {
  std::string seen;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    pollfd in{master, POLLIN, 0};
    if (poll(&in, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(n));
      if (seen.find("Programmabbruch") != std::string::npos) return true;
    }
  }
  return false;
}

TEST(HangupEndToEnd, ATerminalThatGoesAwayEndsTheProgramAsAHangup) {
  e2e::WorkDir dir;
  dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();  // a session of its own, but the pty does not become its terminal
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (chdir(dir.Path().c_str()) != 0) _exit(127);
    setenv("TERM", "xterm", 1);
    setenv("LANG", "C.UTF-8", 1);
    execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  ASSERT_TRUE(WaitForTitle(master));
  close(master);

  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 300 && done == 0; ++i) {
    done = waitpid(child, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the program went on without its terminal";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
}

}  // namespace
