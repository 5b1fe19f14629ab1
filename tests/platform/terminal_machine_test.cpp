// The terminal machine's ways out, run in a pseudo-terminal in a child process: what
// reaches the terminal, the exit code, and the terminal's modes afterwards.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/terminal/terminal_machine.h"
#include "support/temp_dir.h"

namespace {

struct PtyRun {
  int code = -1;
  std::string output;  // every byte written to the terminal
  bool modesRestored = false;
};

PtyRun RunInPty(int (*program)(platform::Machine&)) {
  PtyRun run;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  // Read before the child runs: it changes the modes as soon as it starts.
  termios before{};
  tcgetattr(slave, &before);
  const pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    close(master);
    if (login_tty(slave) != 0) _exit(125);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    _exit(platform::terminal::RunOnTerminal(program));
  }
  close(slave);
  std::string out;
  for (;;) {
    pollfd in{master, POLLIN, 0};
    if (poll(&in, 1, 30000) <= 0) break;  // silent that long: it hangs
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    out.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  // A child that hangs is ended rather than waited for forever.
  bool reaped = false;
  for (int i = 0; i < 300 && !reaped; ++i) {
    reaped = waitpid(child, &status, WNOHANG) == child;
    if (!reaped) usleep(100000);
  }
  if (!reaped) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  termios after{};
  tcgetattr(master, &after);
  close(master);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  run.output = out;
  run.modesRestored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                      after.c_oflag == before.c_oflag;
  return run;
}

// Full-screen mode of xterm: entered and left.
constexpr std::string_view kEnter = "\x1b[?1049h";
constexpr std::string_view kLeave = "\x1b[?1049l";
constexpr std::string_view kClear = "\x1b[H\x1b[2J";

void WriteCell(platform::Machine& m) {
  m.console.SetDirectVideo(true);  // the text screen begins
  m.screen.Memory()[0] = 'X';
  m.keyboard.KeyPressed();  // presents
}

int Throws(platform::Machine& m) {
  WriteCell(m);
  throw std::runtime_error("kaputt");
}

int LeavesTextBehind(platform::Machine& m) {
  WriteCell(m);
  return 0;
}

int ClearsTheScreen(platform::Machine& m) {
  WriteCell(m);
  m.console.ClrScr();
  return 0;
}

int EndsBeforeTheTextScreen(platform::Machine& m) {
  m.console.WriteLn("Fataler Fehler");
  return 1;
}

// Cursor shapes through xterm's capabilities: hidden, very visible (the block), normal.
constexpr std::string_view kHidden = "\x1b[?25l";
constexpr std::string_view kBlock = "\x1b[?12;25h";
constexpr std::string_view kNormal = "\x1b[?12l\x1b[?25h";

void Shape(platform::Machine& m, std::uint8_t start, std::uint8_t end) {
  m.screen.SetCursorType(start, end);
  m.screen.Present();
}

int ShapesEndingAsBlock(platform::Machine& m) {
  WriteCell(m);
  Shape(m, 32, 32);
  Shape(m, 0, 8);
  Shape(m, 6, 8);
  Shape(m, 33, 0);
  Shape(m, 0, 15);
  return 0;
}

int HidesTheCursorAndThrows(platform::Machine& m) {
  WriteCell(m);
  Shape(m, 32, 32);
  throw std::runtime_error("kaputt");
}

TEST(TerminalMachine, CursorShapesAndTheNormalCursorOnEveryWayOut) {
  const PtyRun shapes = RunInPty(&ShapesEndingAsBlock);
  EXPECT_EQ(shapes.code, 0);
  std::size_t at = 0;
  for (const std::string_view step : {kHidden, kBlock, kNormal, kHidden, kBlock, kNormal}) {
    at = shapes.output.find(step, at);
    ASSERT_NE(at, std::string::npos) << "step " << step.substr(1) << " in " << shapes.output;
    at += step.size();
  }

  const PtyRun thrown = RunInPty(&HidesTheCursorAndThrows);
  EXPECT_EQ(thrown.code, 1);
  const std::size_t hidden = thrown.output.rfind(kHidden);
  ASSERT_NE(hidden, std::string::npos) << thrown.output;
  EXPECT_NE(thrown.output.find(kNormal, hidden), std::string::npos) << thrown.output;
}

TEST(TerminalMachine, AnExceptionLeavesFullScreenModeFirstAndIsReported) {
  const PtyRun run = RunInPty(&Throws);
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.modesRestored);
  const std::size_t enter = run.output.find(kEnter);
  const std::size_t leave = run.output.rfind(kLeave);
  const std::size_t message = run.output.find("interner Fehler: kaputt");
  ASSERT_NE(enter, std::string::npos) << run.output;
  ASSERT_NE(leave, std::string::npos) << run.output;
  ASSERT_NE(message, std::string::npos) << run.output;
  EXPECT_LT(enter, leave);
  EXPECT_LT(leave, message);  // readable on the normal screen, not lost with the other one
}

TEST(TerminalMachine, TheTerminalIsClearedAfterwardsOnlyWhenTheProgramLeftItsScreenEmpty) {
  const PtyRun cleared = RunInPty(&ClearsTheScreen);
  EXPECT_EQ(cleared.code, 0);
  EXPECT_TRUE(cleared.modesRestored);
  const std::size_t leave = cleared.output.rfind(kLeave);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_NE(cleared.output.find(kClear, leave), std::string::npos);

  const PtyRun kept = RunInPty(&LeavesTextBehind);
  EXPECT_EQ(kept.code, 0);
  EXPECT_TRUE(kept.modesRestored);
  const std::size_t keptLeave = kept.output.rfind(kLeave);
  ASSERT_NE(keptLeave, std::string::npos);
  EXPECT_EQ(kept.output.find(kClear, keptLeave), std::string::npos);
}

// The signal WritesHalfAPicture raises, set before the child is forked.
int pictureSignal = 0;

// Half a picture through the DOS file services, guarded as the engine guards it, then a
// terminating signal.
int WritesHalfAPicture(platform::Machine& m) {
  WriteCell(m);
  platform::FileHandle h = platform::kNoFile;
  if (m.files.Open("HALB.PCX", platform::OpenMode::kCreate, h) != platform::dos::kOk) return 10;
  m.files.GuardIncomplete("HALB.PCX");
  const std::uint8_t bytes[128] = {10, 5, 1, 8};
  if (m.files.Write(h, bytes, sizeof bytes) != platform::dos::kOk) return 11;
  raise(pictureSignal);
  return 12;
}

TEST(TerminalMachine, EveryTerminatingSignalRemovesTheIncompleteFileAndRestoresTheTerminal) {
  testsupport::TempDir dir;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGVTALRM, SIGPROF, SIGXCPU, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(signal));
    pictureSignal = signal;
    const PtyRun run = RunInPty(&WritesHalfAPicture);
    EXPECT_EQ(run.code, 128 + signal);
    EXPECT_TRUE(run.modesRestored);
    EXPECT_NE(run.output.find(kLeave, run.output.find(kEnter)), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(TerminalMachine, BeforeTheTextScreenOutputIsPlainLines) {
  const PtyRun run = RunInPty(&EndsBeforeTheTextScreen);
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.modesRestored);
  EXPECT_EQ(run.output.find(kEnter), std::string::npos);
  // The line ends as the console wrote it, CR LF (the terminal adds its own CR).
  EXPECT_NE(run.output.find("Fataler Fehler\r\r\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;  // no control sequences
}

}  // namespace
