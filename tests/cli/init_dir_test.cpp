// orbel3d --init: the three folders and the samples, nothing ever written over, and
// something in the way stops it before anything is made.
#include "cli/init_dir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSamples = fs::path(ORBEL_BINARY_DIR) / "samples";
const std::vector<std::string> kSampleNames = {"MUSTER/MUSTER.PCX",   "MUSTER/MUSTER16.PCX",
                                               "MUSTER/MUSTERSW.PCX", "TIEFE/TIEFE.PCX",
                                               "TIEFE/TIEFESW.PCX",   "TIEFE/VERLAUF.PCX"};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every entry below root with its contents ("/" for a directory, "->target" for a link).
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), root);
    if (it->is_symlink()) {
      tree[rel.string()] = "->" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[rel.string()] = "/";
    } else {
      tree[rel.string()] = Slurp(it->path());
    }
  }
  return tree;
}

struct Outcome {
  int code;
  std::string out, err;
};

Outcome Init(const std::string& dir, const std::vector<std::string>& samples = {kSamples}) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = cli::InitWorkingDirectory(dir, samples);
  Outcome o{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return o;
}

TEST(InitDir, MakesTheDirectoryItsFoldersAndCopiesOfEverySample) {
  testsupport::TempDir tmp;
  const fs::path dir = tmp.path() / "demo";
  const Outcome o = Init(dir.string());
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "Das Verzeichnis " + dir.string() +
                       " ist vorbereitet: MUSTER, TIEFE und ORBEL angelegt, 6 Beispielbilder "
                       "kopiert.\n");
  std::map<std::string, std::string> expected = {{"MUSTER", "/"}, {"TIEFE", "/"}, {"ORBEL", "/"}};
  for (const std::string& name : kSampleNames) expected[name] = Slurp(kSamples / name);
  EXPECT_EQ(Tree(dir), expected);

  // Again: nothing to do, nothing touched.
  const Outcome again = Init(dir.string());
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out, "Das Verzeichnis " + dir.string() +
                           " ist schon vorbereitet (6 vorhandene Dateien belassen).\n");
  EXPECT_EQ(Tree(dir), expected);
}

// The current directory by default; folders in another case are the program's folders
// (it finds them without regard to case), and a file of a sample's name in any case is
// the user's and stays, so the default pattern is still his.
TEST(InitDir, KeepsWhatIsThereInAnyCase) {
  testsupport::TempDir tmp;
  tmp.MakeDirs("muster");
  tmp.MakeDirs("Tiefe");
  tmp.WriteFile("muster/muster.pcx", "mine");
  tmp.WriteFile("Tiefe/VERLAUF.PCX", "also mine");
  tmp.WriteFile("Tiefe/NOTES.TXT", "notes");
  const Outcome o = Init("");
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "Das aktuelle Verzeichnis ist vorbereitet: ORBEL angelegt, 4 Beispielbilder kopiert, "
            "2 vorhandene Dateien belassen.\n");
  const std::map<std::string, std::string> expected = {
      {"muster", "/"},
      {"muster/muster.pcx", "mine"},
      {"muster/MUSTER16.PCX", Slurp(kSamples / "MUSTER/MUSTER16.PCX")},
      {"muster/MUSTERSW.PCX", Slurp(kSamples / "MUSTER/MUSTERSW.PCX")},
      {"Tiefe", "/"},
      {"Tiefe/NOTES.TXT", "notes"},
      {"Tiefe/TIEFE.PCX", Slurp(kSamples / "TIEFE/TIEFE.PCX")},
      {"Tiefe/TIEFESW.PCX", Slurp(kSamples / "TIEFE/TIEFESW.PCX")},
      {"Tiefe/VERLAUF.PCX", "also mine"},
      {"ORBEL", "/"},
  };
  EXPECT_EQ(Tree(tmp.path()), expected);
}

// Whatever stands in the way: a message naming it, exit 1, and the directory exactly as
// it was (nothing made before the check found it).
TEST(InitDir, SomethingInTheWayStopsItBeforeAnythingIsMade) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> arrange;
    std::string culprit;  // below the temporary directory
    std::string message;  // after the culprit's path
  };
  const Case cases[] = {
      {"the directory is a file", [](const fs::path& d) { std::ofstream(d / "w") << "x"; }, "w",
       " ist kein Verzeichnis; nichts wurde angelegt."},
      {"MUSTER is a file",
       [](const fs::path& d) {
         fs::create_directories(d / "w");
         std::ofstream(d / "w" / "MUSTER") << "x";
       },
       "w/MUSTER", " ist kein Verzeichnis und steht im Weg; nichts wurde angelegt."},
      {"orbel is a broken link",
       [](const fs::path& d) {
         fs::create_directories(d / "w");
         fs::create_symlink("nowhere", d / "w" / "orbel");
       },
       "w/orbel", " ist kein Verzeichnis und steht im Weg; nichts wurde angelegt."},
      {"a sample's name is a folder",
       [](const fs::path& d) {
         fs::create_directories(d / "w" / "TIEFE" / "tiefesw.pcx");
         fs::create_directories(d / "w" / "MUSTER");
       },
       "w/TIEFE/tiefesw.pcx", " ist keine Datei und steht im Weg; nichts wurde angelegt."},
  };
  for (const Case& c : cases) {
    testsupport::TempDir tmp;
    c.arrange(tmp.path());
    const auto before = Tree(tmp.path());
    const Outcome o = Init((tmp.path() / "w").string());
    EXPECT_EQ(o.code, 1) << c.what;
    EXPECT_EQ(o.err, "orbel3d: " + (tmp.path() / c.culprit).string() + c.message + "\n") << c.what;
    EXPECT_EQ(o.out, "") << c.what;
    EXPECT_EQ(Tree(tmp.path()), before) << c.what;
  }
}

TEST(InitDir, FailsWithoutSamplesOrAParentAndMakesNothing) {
  testsupport::TempDir tmp;
  tmp.MakeDirs("empty/MUSTER");  // a candidate with only one of the two folders
  const std::string empty = (tmp.path() / "empty").string();
  const Outcome none = Init("w", {"/nonexistent", empty});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err,
            "orbel3d: Die Beispielbilder sind nicht zu finden (gesucht in /nonexistent, " + empty +
                ").\n");
  EXPECT_FALSE(fs::exists(tmp.path() / "w"));

  const Outcome orphan = Init("no/such/dir");
  EXPECT_EQ(orphan.code, 1);
  EXPECT_EQ(orphan.err,
            "orbel3d: Verzeichnis no/such/dir kann nicht angelegt werden: ein Teil des Pfades "
            "fehlt.\n");
  EXPECT_FALSE(fs::exists(tmp.path() / "no"));
}

// The samples of a build tree lie beside the program; the first candidate with both
// folders is taken.
TEST(InitDir, FindsTheSamplesBesideTheProgram) {
  const std::vector<std::string> dirs = cli::SampleDirectories(ORBEL_BINARY_DIR);
  ASSERT_FALSE(dirs.empty());
  EXPECT_EQ(fs::path(dirs.front()), kSamples);
  testsupport::TempDir tmp;
  const Outcome o = Init("w", dirs);
  EXPECT_EQ(o.code, 0) << o.err;
  for (const std::string& name : kSampleNames)
    EXPECT_EQ(Slurp(tmp.path() / "w" / name), Slurp(kSamples / name)) << name;
}

// A copy that cannot be finished (here: a file size limit) is reported and removed:
// every sample is there whole or not at all.
TEST(InitDir, AnUnfinishedCopyIsRemoved) {
  testsupport::TempDir tmp;
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::fclose(stdout);
    std::fclose(stderr);
    _exit(cli::InitWorkingDirectory("w", {kSamples.string()}));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  int whole = 0;
  for (const std::string& name : kSampleNames) {
    const fs::path copy = tmp.path() / "w" / name;
    if (!fs::exists(copy)) continue;
    EXPECT_EQ(Slurp(copy), Slurp(kSamples / name)) << name;
    ++whole;
  }
  EXPECT_LT(whole, 6);
  // Run without the limit, it completes what is missing and keeps what is whole.
  const Outcome o = Init("w");
  EXPECT_EQ(o.code, 0) << o.err;
  for (const std::string& name : kSampleNames)
    EXPECT_EQ(Slurp(tmp.path() / "w" / name), Slurp(kSamples / name)) << name;
}

}  // namespace
