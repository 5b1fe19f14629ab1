// The command line's output file: a temporary file in the target's folder that takes the
// target's place only when complete, unnamed where the file system has such files, and
// removed by every terminating signal otherwise.
#include "platform/posix/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/headless_machine.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::posix::HostOutput;
using Temporary = HostOutput::Temporary;

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool UnnamedFilesIn(const fs::path& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// More than the output's buffer holds, so that bytes reach the file before Commit.
std::vector<std::uint8_t> Picture() {
  std::vector<std::uint8_t> bytes(200000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return bytes;
}

struct OutputCase {
  const char* what;
  Temporary temporary;
  std::string name;
  bool exists;  // an older file of the name is there to be replaced
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.what;
}

class Outputs : public ::testing::TestWithParam<OutputCase> {
 protected:
  testsupport::TempDir dir;
};

TEST_P(Outputs, AppearOnlyWhenCommittedAndLeaveNothingElse) {
  const OutputCase& c = GetParam();
  if (c.temporary == Temporary::kUnnamed && !UnnamedFilesIn(dir.path()))
    GTEST_SKIP() << "no unnamed files here";
  dir.MakeDirs("out");
  const std::string target = "out/" + c.name;
  if (c.exists) dir.WriteFile(target, "old");
  const std::set<std::string> before = Entries(dir.path() / "out");
  const std::vector<std::uint8_t> picture = Picture();
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "discarded");
    HostOutput output;
    ASSERT_TRUE(output.Create(target, c.temporary));
    ASSERT_TRUE(output.Write(picture.data(), picture.size()));
    // Meanwhile the target is untouched; a named temporary has a short name of its own.
    const std::set<std::string> during = Entries(dir.path() / "out");
    if (c.exists) {
      EXPECT_EQ(Slurp(dir.path() / target), "old");
    }
    if (c.temporary == Temporary::kUnnamed) {
      EXPECT_EQ(during, before);
    } else {
      ASSERT_EQ(during.size(), before.size() + 1);
      for (const std::string& name : during)
        if (!before.contains(name)) {
          EXPECT_LT(name.size(), 32u) << name;
        }
    }
    if (commit) {
      ASSERT_TRUE(output.Commit());
      EXPECT_EQ(Entries(dir.path() / "out"), std::set<std::string>{c.name});
      const std::string written = Slurp(dir.path() / target);
      EXPECT_TRUE(written == std::string(picture.begin(), picture.end()));
    } else {
      output.Discard();
      EXPECT_EQ(Entries(dir.path() / "out"), before);
      if (c.exists) {
        EXPECT_EQ(Slurp(dir.path() / target), "old");
      }
    }
  }
}

const std::string kLongest(NAME_MAX, 'n');

INSTANTIATE_TEST_SUITE_P(
    Host, Outputs,
    ::testing::Values(OutputCase{"unnamed, new", Temporary::kUnnamed, "a.pcx", false},
                      OutputCase{"unnamed, replacing", Temporary::kUnnamed, "a.pcx", true},
                      OutputCase{"unnamed, longest name", Temporary::kUnnamed, kLongest, true},
                      OutputCase{"named, new", Temporary::kNamed, "a.pcx", false},
                      OutputCase{"named, replacing", Temporary::kNamed, "a.pcx", true},
                      OutputCase{"named, longest name", Temporary::kNamed, kLongest, false},
                      OutputCase{"named, longest name replacing", Temporary::kNamed, kLongest,
                                 true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(HostOutput, RefusesANameLongerThanTheFolderTakes) {
  testsupport::TempDir dir;
  for (const Temporary temporary : {Temporary::kUnnamed, Temporary::kNamed}) {
    HostOutput output;
    EXPECT_FALSE(output.Create(std::string(NAME_MAX + 1, 'n'), temporary));
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// A terminating signal halfway through the picture, in the command line's run: the
// temporary file goes, and the exit code is 128 + the signal. SIGKILL cannot be caught,
// so only an unnamed file is safe from it.
TEST(HostOutput, ATerminatingSignalLeavesNoTemporaryFile) {
  testsupport::TempDir dir;
  const bool unnamed = UnnamedFilesIn(dir.path());
  struct SignalCase {
    int signal;
    Temporary temporary;
  };
  std::vector<SignalCase> cases;
  for (const int signal : {SIGTERM, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                           SIGXCPU, SIGRTMAX})
    cases.push_back({signal, Temporary::kNamed});
  if (unnamed) {
    cases.push_back({SIGTERM, Temporary::kUnnamed});
    cases.push_back({SIGKILL, Temporary::kUnnamed});
  }
  const std::vector<std::uint8_t> picture = Picture();
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) +
                 (c.temporary == Temporary::kNamed ? ", named" : ", unnamed"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      _exit(platform::posix::RunHeadless([&](platform::posix::HeadlessSession&) {
        HostOutput output;
        if (!output.Create("a.pcx", c.temporary)) return 10;
        if (!output.Write(picture.data(), picture.size())) return 11;
        if (c.temporary == Temporary::kNamed && fs::is_empty(".")) return 12;
        raise(c.signal);
        return 13;
      }));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.signal == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

}  // namespace
