// The command line's output file: a temporary file in the target's folder that takes the
// target's place only when complete, unnamed where the file system has such files, and
// removed by every terminating signal otherwise.
#include "platform/posix/host_files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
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
#include "platform/posix/reasons.h"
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

// --- why a file failed, symbolic links, and what a replaced file keeps ---

namespace {

using platform::posix::HostInput;

// Runs work in a child process as an ordinary user (nobody, where the test runs as root,
// whom no permission stops) and gives its exit code.
template <class Work>
int AsOrdinaryUser(const Work& work) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(250);
    _exit(work());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return 251;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 252;
}

void OpenToAll(const fs::path& path) {
  fs::permissions(path, fs::perms::all);
}

struct ErrorCase {
  const char* what;
  std::string path;
  int error;
};

TEST(HostInput, KeepsTheErrnoOfWhatFailed) {
  testsupport::TempDir dir;
  dir.MakeDirs("folder");
  dir.WriteFile("file", "x");
  const ErrorCase cases[] = {
      {"missing", "fehlt.png", ENOENT},
      {"a folder", "folder", EISDIR},
      {"below a file", "file/x.png", ENOTDIR},
      {"a name too long", std::string(NAME_MAX + 1, 'n'), ENAMETOOLONG},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    HostInput input;
    EXPECT_FALSE(input.Open(c.path));
    EXPECT_EQ(input.Error(), c.error) << strerror(input.Error());
  }
  HostInput good;
  ASSERT_TRUE(good.Open("file"));
  EXPECT_EQ(good.Error(), 0);
}

// chmod 000 keeps out everyone but root; where the test runs as root, nobody tries.
TEST(HostInput, AFileWithoutReadPermissionGivesEacces) {
  testsupport::TempDir dir;
  OpenToAll(dir.path());
  dir.WriteFile("open.pcx", "x");
  dir.WriteFile("closed.pcx", "x");
  fs::permissions(dir.path() / "open.pcx", fs::perms::owner_read | fs::perms::others_read);
  fs::permissions(dir.path() / "closed.pcx", fs::perms::none);
  const int code = AsOrdinaryUser([&] {
    HostInput open;
    if (!open.Open((dir.path() / "open.pcx").string())) return 200;  // the folder is shut
    HostInput closed;
    return closed.Open((dir.path() / "closed.pcx").string()) ? 201 : closed.Error();
  });
  EXPECT_EQ(code, EACCES);
}

// /proc/self/mem opens, and reading at address 0, which is never mapped, fails with EIO.
TEST(HostInput, AReadErrorIsKept) {
  HostInput input;
  ASSERT_TRUE(input.Open("/proc/self/mem"));
  std::uint8_t byte = 0;
  EXPECT_EQ(input.Read(&byte, 1), 0u);
  EXPECT_TRUE(input.Failed());
  EXPECT_EQ(input.Error(), EIO);
}

TEST(HostOutput, KeepsTheErrnoOfWhatFailedToCreate) {
  testsupport::TempDir dir;
  dir.MakeDirs("folder");
  dir.WriteFile("file", "x");
  fs::create_symlink("loop", "loop");
  fs::create_symlink("b", "a");
  fs::create_symlink("a", "b");
  const ErrorCase cases[] = {
      {"in a missing folder", "fehlt/a.png", ENOENT},
      {"a folder", "folder", EISDIR},
      {"a folder, written with its slash", "folder/", EISDIR},
      {"a name ending in a slash", "neu/", EISDIR},
      {"below a file", "file/a.png", ENOTDIR},
      {"a name too long", std::string(NAME_MAX + 1, 'n'), ENAMETOOLONG},
      {"a link to itself", "loop", ELOOP},
      {"two links to each other", "a", ELOOP},
  };
  for (const Temporary temporary : {Temporary::kUnnamed, Temporary::kNamed}) {
    for (const ErrorCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (temporary == Temporary::kNamed ? ", named" : ""));
      HostOutput output;
      EXPECT_FALSE(output.Create(c.path, temporary));
      EXPECT_EQ(output.Error(), c.error) << strerror(output.Error());
    }
  }
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"a", "b", "file", "folder", "loop"}));
}

TEST(HostOutput, AFolderThatMayNotBeWrittenGivesEacces) {
  testsupport::TempDir dir;
  OpenToAll(dir.path());
  dir.MakeDirs("shut");
  fs::permissions(dir.path() / "shut",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const std::string target = (dir.path() / "shut/a.png").string();
  for (const Temporary temporary : {Temporary::kUnnamed, Temporary::kNamed}) {
    const int code = AsOrdinaryUser([&] {
      HostOutput output;
      return output.Create(target, temporary) ? 200 : output.Error();
    });
    EXPECT_EQ(code, EACCES);
  }
  EXPECT_TRUE(fs::is_empty(dir.path() / "shut"));
}

// A full disk: the bytes go into the buffer, and the failure comes with the writing.
TEST(HostOutput, AFullDiskGivesEnospc) {
  HostOutput output;
  ASSERT_TRUE(output.Create("/dev/full"));
  const std::vector<std::uint8_t> picture = Picture();
  EXPECT_FALSE(output.Write(picture.data(), picture.size()) && output.Commit());
  EXPECT_EQ(output.Error(), ENOSPC);
}

// A read-only file system of our own: a tmpfs mounted read-only in a mount namespace of a
// child (with a user namespace where the test is not root). Skipped where neither may be
// made.
TEST(HostOutput, AReadOnlyFileSystemGivesErofs) {
  testsupport::TempDir dir;
  dir.MakeDirs("ro");
  const std::string target = (dir.path() / "ro/a.png").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int flags = geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
    if (unshare(flags) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", (dir.path() / "ro").c_str(), "tmpfs", MS_RDONLY, nullptr) != 0)
      _exit(200);
    int codes = 0;
    for (const Temporary temporary : {Temporary::kUnnamed, Temporary::kNamed}) {
      HostOutput output;
      if (output.Create(target, temporary)) _exit(201);
      codes = codes * 256 + output.Error();
    }
    _exit(codes == EROFS * 256 + EROFS ? EROFS : 202);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 200) GTEST_SKIP() << "no mount namespace to be had here";
  EXPECT_EQ(WEXITSTATUS(status), EROFS);
}

// What the folders and links of a case look like, and where the picture must land.
struct LinkCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
  std::string output;                                      // the path given
  std::string written;                                     // the file that gets the picture
  bool exists;                                             // `written` is there before
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.what;
}

class Links : public ::testing::TestWithParam<LinkCase> {
 protected:
  testsupport::TempDir dir;
};

// The link stays a link to what it pointed to, its target gets the picture, and the
// temporary file lived in the target's folder, never beside the link.
TEST_P(Links, AreWrittenThroughAndStay) {
  const LinkCase& c = GetParam();
  dir.MakeDirs("here");
  dir.MakeDirs("there/deeper");
  if (c.exists) dir.WriteFile(c.written, "old");
  for (const auto& [name, to] : c.links) fs::create_symlink(to, name);
  const std::string whereWritten = fs::path(c.written).parent_path().string();
  const std::vector<std::uint8_t> picture = Picture();
  for (const Temporary temporary : {Temporary::kUnnamed, Temporary::kNamed}) {
    SCOPED_TRACE(temporary == Temporary::kNamed ? "named" : "unnamed");
    const std::set<std::string> here = Entries("here"), there = Entries(whereWritten);
    HostOutput output;
    ASSERT_TRUE(output.Create(c.output, temporary)) << strerror(output.Error());
    ASSERT_TRUE(output.Write(picture.data(), picture.size()));
    if (temporary == Temporary::kNamed) {
      EXPECT_EQ(Entries(whereWritten).size(), there.size() + 1) << "the temporary file";
      if (whereWritten != "here") {
        EXPECT_EQ(Entries("here"), here);
      }
    }
    ASSERT_TRUE(output.Commit()) << strerror(output.Error());
    for (const auto& [name, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(name)) << name;
      EXPECT_EQ(fs::read_symlink(name).string(), to);
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.written)));
    EXPECT_TRUE(Slurp(c.written) == std::string(picture.begin(), picture.end()));
    std::set<std::string> expected = there;
    expected.insert(fs::path(c.written).filename().string());
    EXPECT_EQ(Entries(whereWritten), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Host, Links,
                         ::testing::Values(LinkCase{"a link beside its file",
                                                    {{"here/l.png", "bild.png"}},
                                                    "here/l.png",
                                                    "here/bild.png",
                                                    true},
                                           LinkCase{"a link into another folder",
                                                    {{"here/l.png", "../there/bild.png"}},
                                                    "here/l.png",
                                                    "there/bild.png",
                                                    true},
                                           LinkCase{"a chain of links across folders",
                                                    {{"here/l.png", "../there/m.png"},
                                                     {"there/m.png", "deeper/bild.png"}},
                                                    "here/l.png",
                                                    "there/deeper/bild.png",
                                                    true},
                                           LinkCase{"a dangling link",
                                                    {{"here/l.png", "../there/neu.png"}},
                                                    "here/l.png",
                                                    "there/neu.png",
                                                    false},
                                           LinkCase{"a link through a linked folder",
                                                    {{"here/d", "../there"},
                                                     {"there/l.png", "deeper/bild.png"}},
                                                    "here/d/l.png",
                                                    "there/deeper/bild.png",
                                                    true}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(HostOutput, AnAbsoluteLinkIsFollowed) {
  testsupport::TempDir dir;
  dir.MakeDirs("there");
  dir.WriteFile("there/bild.png", "old");
  fs::create_symlink(dir.path() / "there/bild.png", "l.png");
  HostOutput output;
  ASSERT_TRUE(output.Create("l.png"));
  ASSERT_TRUE(output.Write(reinterpret_cast<const std::uint8_t*>("new"), 3));
  ASSERT_TRUE(output.Commit());
  EXPECT_TRUE(fs::is_symlink("l.png"));
  EXPECT_EQ(Slurp("there/bild.png"), "new");
}

// /dev/stdout is a link to /proc/self/fd/1, whose text names the file the shell opened, or
// names it with " (deleted)" after it where that file is gone: then nothing can take its
// name, and the file is written into where it is. A link of our own to /proc/self/fd/1
// stands in for /dev/stdout, which a fault here would replace.
TEST(HostOutput, StandardOutputByNameReachesTheFileTheShellOpened) {
  testsupport::TempDir dir;
  fs::create_symlink("/proc/self/fd/1", "stdout");
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "there");
    dir.WriteFile("shown.png", "old bytes, longer than the new ones");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = open("shown.png", O_WRONLY);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(200);
      if (deleted) unlink("shown.png");
      HostOutput output;
      if (!output.Create("stdout")) _exit(201);
      if (!output.Write(reinterpret_cast<const std::uint8_t*>("new"), 3) || !output.Commit())
        _exit(202);
      struct stat st {};
      // Where the file was written into, it is the one standard output holds.
      if (deleted && (fstat(STDOUT_FILENO, &st) != 0 || st.st_size != 3)) _exit(203);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_symlink("stdout"));
    if (deleted) {
      EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"stdout"});
    } else {
      EXPECT_EQ(Slurp("shown.png"), "new");
      EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"shown.png", "stdout"}));
    }
  }
}

// The replaced file's mode comes back whatever the umask, set-user-ID bit and all; a new
// file has the umask's.
TEST(HostOutput, AReplacedFileKeepsItsMode) {
  testsupport::TempDir dir;
  const mode_t oldMask = umask(022);
  const std::vector<std::uint8_t> picture = Picture();
  for (const Temporary temporary : {Temporary::kUnnamed, Temporary::kNamed}) {
    for (const mode_t mode : {0640, 0600, 0666, 0751, 0404, 04755}) {
      SCOPED_TRACE(std::to_string(mode) + (temporary == Temporary::kNamed ? ", named" : ""));
      dir.WriteFile("bild.png", "old");
      ASSERT_EQ(chmod("bild.png", mode), 0);
      fs::remove("l.png");
      fs::create_symlink("bild.png", "l.png");
      for (const char* name : {"bild.png", "l.png"}) {
        HostOutput output;
        ASSERT_TRUE(output.Create(name, temporary));
        ASSERT_TRUE(output.Write(picture.data(), picture.size()));
        ASSERT_TRUE(output.Commit());
        struct stat st {};
        ASSERT_EQ(stat("bild.png", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << "through " << name;
      }
    }
    fs::remove("neu.png");
    HostOutput fresh;
    ASSERT_TRUE(fresh.Create("neu.png", temporary));
    ASSERT_TRUE(fresh.Commit());
    struct stat st {};
    ASSERT_EQ(stat("neu.png", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }
  umask(oldMask);
}

// Root keeps the owner and group of a file he replaces; one who may not give a file away
// still replaces it (it is his then), with its mode.
TEST(HostOutput, AReplacedFileKeepsItsOwnerWhereTheUserMayGiveIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  testsupport::TempDir dir;
  OpenToAll(dir.path());
  for (const Temporary temporary : {Temporary::kUnnamed, Temporary::kNamed}) {
    SCOPED_TRACE(temporary == Temporary::kNamed ? "named" : "unnamed");
    dir.WriteFile("bild.png", "old");
    ASSERT_EQ(chown("bild.png", 12345, 23456), 0);
    ASSERT_EQ(chmod("bild.png", 0640), 0);
    HostOutput output;
    ASSERT_TRUE(output.Create("bild.png", temporary));
    ASSERT_TRUE(output.Commit());
    struct stat st {};
    ASSERT_EQ(stat("bild.png", &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    ASSERT_EQ(chown("bild.png", 0, 0), 0);
    const std::string target = (dir.path() / "bild.png").string();
    const int code = AsOrdinaryUser([&] {
      HostOutput mine;
      return mine.Create(target, temporary) && mine.Commit() ? 0 : 200 + mine.Error() % 50;
    });
    EXPECT_EQ(code, 0);
    ASSERT_EQ(stat("bild.png", &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

}  // namespace

namespace {

// A missing name is a missing file when reading, a missing folder on the way when making;
// an errno without words of its own is named by its number, never in the C library's
// English.
TEST(Reasons, FitWhatWasToBeDoneAndStayInTheProgramsWords) {
  using platform::posix::Access;
  using platform::posix::Reason;
  EXPECT_EQ(Reason(ENOENT, Access::kRead), "nicht gefunden");
  EXPECT_EQ(Reason(ENOENT, Access::kMake), "ein Teil des Pfades fehlt");
  for (const int error : {ECHILD, EXDEV, ENOTSOCK}) {
    SCOPED_TRACE(error);
    const std::string reason = Reason(error);
    EXPECT_EQ(reason, "Systemfehler " + std::to_string(error));
    EXPECT_EQ(reason.find(strerror(error)), std::string::npos);
  }
}

}  // namespace
