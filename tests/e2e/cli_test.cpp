// The command-line mode of the built program: the same bytes as a file run inside the
// program, its exit codes and messages, and nothing left behind when it fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "codecs/image.h"
#include "engine/engine_rig.h"
#include "engine/generation.h"
#include "engine/pcx_fixture.h"
#include "platform/byte_stream.h"
#include "shell_line.h"

namespace {

namespace fs = std::filesystem;
const std::string kProgram = std::string(ORBEL_BINARY_DIR) + "/orbel3d";

using e2e::Slurp;

// Whether the process has a file open in `dir` (/proc shows an unnamed one as
// "<dir>/#<inode> (deleted)").
bool HasFileOpenIn(pid_t pid, const fs::path& dir) {
  const std::string prefix = dir.string() + "/";
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (!ec && target.starts_with(prefix)) return true;
  }
  return false;
}

struct Result {
  int code = -1;  // exit code, or 1000 + signal
  std::string out, err;
};

// Runs orbel3d with the arguments; stdout and stderr are files, stdin is /dev/null.
// fileLimit > 0: the child may write files of at most that many bytes (SIGXFSZ ignored).
// watch: signalToSend goes to the program as soon as it has a file open in this directory
// (an unnamed file has no entry to wait for).
// errorOnTerminal: standard error is a pseudo-terminal, and err holds what it showed.
Result RunProgram(const std::vector<std::string>& args, rlim_t fileLimit = 0,
                  const fs::path& watch = {}, bool errorOnTerminal = false,
                  int signalToSend = SIGTERM) {
  const fs::path capture = fs::temp_directory_path() / ("orbel-cli-" + std::to_string(getpid()));
  fs::create_directories(capture);
  const std::string outPath = (capture / "out").string(), errPath = (capture / "err").string();
  std::vector<std::string> argStrings = {kProgram};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  int master = -1, slave = -1;
  if (errorOnTerminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err =
        errorOnTerminal ? slave : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (fileLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit r{fileLimit, fileLimit};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  Result r;
  std::string shown;
  if (errorOnTerminal) {
    close(slave);
    // Read on while the program writes, so it never waits on a full terminal.
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the program has closed its end
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
  }
  if (!watch.empty()) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!HasFileOpenIn(child, watch) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(child, signalToSend);
  }
  int status = 0;
  waitpid(child, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  r.out = Slurp(outPath);
  r.err = errorOnTerminal ? shown : Slurp(errPath);
  fs::remove_all(capture);
  return r;
}

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A depth image with a raised disc on a slope, and a busy pattern.
std::string DepthFile(int width, int height) {
  pcxfixture::Image img(width, height);
  img.palette = pcxfixture::GreyRamp();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int dx = x - width / 2, dy = y - height / 2;
      const bool disc = dx * dx + dy * dy < (height / 3) * (height / 3);
      img.At(x, y) = static_cast<std::uint8_t>(disc ? 255 : (x * 200) / width);
    }
  return pcxfixture::Indexed8(img);
}

std::string PatternFile(int width, int height) {
  pcxfixture::Image img(width, height);
  unsigned seed = 12345;
  for (auto& p : img.pixels) {
    seed = seed * 1103515245u + 12345u;
    p = static_cast<std::uint8_t>(seed >> 24);
  }
  for (std::size_t k = 0; k < 256; ++k)
    img.palette[k] = {static_cast<std::uint8_t>(k * 7), static_cast<std::uint8_t>(k * 3),
                      static_cast<std::uint8_t>(255 - k)};
  return pcxfixture::Indexed8(img);
}

// The rows of a picture as the codecs decode them (palette indices), or none.
std::vector<std::vector<std::uint8_t>> Rows(const std::string& file, std::uint32_t& width) {
  platform::MemorySource source(file);
  std::string problem;
  auto decoder = codecs::OpenImage(source, codecs::Use::kPattern, problem);
  if (!decoder) return {};
  width = decoder->Info().width;
  std::vector<std::vector<std::uint8_t>> rows(decoder->Info().height,
                                              std::vector<std::uint8_t>(width));
  for (auto& row : rows)
    if (!decoder->ReadRow(row.data())) return {};
  return rows;
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // An even width: the command line stores every column as the menu program does.
    rig->dir.WriteFile("TIEFE/TIEFE.PCX", DepthFile(100, 60));
    rig->dir.WriteFile("MUSTER/MUSTER.PCX", PatternFile(23, 17));
  }
  fs::path Dir() const { return rig->dir.path(); }
  std::string P(const std::string& relative) const { return (Dir() / relative).string(); }

  // The file an interactive file run writes from the same inputs, as the command line
  // writes it: where the menu program keeps the picture's size in the header's resolution
  // words (bytes 12 to 15), the command line states a resolution.
  std::string InProcessRun(bool inverted) {
    std::string file = MenuFile(inverted);
    if (file.size() < 16) return file;
    const std::uint32_t dpi = codecs::kDefaultDpi;
    for (const std::size_t at : {12u, 14u}) {
      file[at] = static_cast<char>(dpi & 0xFF);
      file[at + 1] = static_cast<char>(dpi >> 8);
    }
    return file;
  }
  // The file itself.
  std::string MenuFile(bool inverted) {
    auto fresh = std::make_unique<enginetest::Rig>();
    fs::copy(P("TIEFE/TIEFE.PCX"), fresh->dir.path() / "TIEFE/TIEFE.PCX");
    fs::copy(P("MUSTER/MUSTER.PCX"), fresh->dir.path() / "MUSTER/MUSTER.PCX");
    fresh->text.InitTextScreen();
    fresh->settings.OutputMedium = shell::kMediumFile;
    fresh->settings.InvertDepth = inverted;
    engine::GenerationRun(fresh->e);
    return fresh->Read("ORBEL/ORBEL.PCX");
  }

  std::unique_ptr<enginetest::Rig> rig = enginetest::MakeRig();
};

TEST_F(CommandLine, WritesWhatAnInteractiveFileRunWrites) {
  const std::string bin = ORBEL_BINARY_DIR;
  const bool samples = fs::exists(bin + "/samples/TIEFE/TIEFE.PCX");
  for (const bool withSamples : {false, true}) {
    if (withSamples && !samples) continue;
    if (withSamples) {
      fs::copy(bin + "/samples/TIEFE/TIEFE.PCX", P("TIEFE/TIEFE.PCX"),
               fs::copy_options::overwrite_existing);
      fs::copy(bin + "/samples/MUSTER/MUSTER.PCX", P("MUSTER/MUSTER.PCX"),
               fs::copy_options::overwrite_existing);
    }
    for (const bool inverted : {false, true}) {
      SCOPED_TRACE(std::string(withSamples ? "samples" : "fixtures") +
                   (inverted ? ", inverted" : ""));
      const std::string expected = InProcessRun(inverted);
      ASSERT_GT(expected.size(), 128u + 769u);
      std::vector<std::string> args = {
          "--classic", "--depth",   P("TIEFE/TIEFE.PCX"), "--pattern", P("MUSTER/MUSTER.PCX"),
          "--output",  P("out.pcx")};
      if (inverted) args.insert(args.begin(), "--invert");
      const Result r = RunProgram(args);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");  // not a terminal: no progress bar
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(Slurp(P("out.pcx")) == expected) << "differs from the interactive run";
      EXPECT_EQ(Entries(Dir()), (std::set<std::string>{"MUSTER", "ORBEL", "TIEFE", "out.pcx"}));
    }
  }
}

// The menu program drops the last column of an odd width; the command line keeps it, each
// row padded to an even byte count, and the columns before it are the menu program's.
TEST_F(CommandLine, AnOddWidthKeepsTheMenuProgramsColumnsAndTheLastOne) {
  rig->dir.WriteFile("TIEFE/TIEFE.PCX", DepthFile(101, 60));
  const std::string menu = MenuFile(false);
  const std::vector<std::string> inputs = {
      "--classic", "--depth", P("TIEFE/TIEFE.PCX"), "--pattern", P("MUSTER/MUSTER.PCX"),
      "--output"};
  std::vector<std::string> args = inputs;
  args.push_back(P("out.pcx"));
  ASSERT_EQ(RunProgram(args).code, 0);
  args.back() = P("out.png");
  ASSERT_EQ(RunProgram(args).code, 0);
  const std::string pcx = Slurp(P("out.pcx"));
  ASSERT_GT(pcx.size(), 128u);
  auto word = [&pcx](std::size_t at) {
    return static_cast<std::uint8_t>(pcx[at]) + 256 * static_cast<std::uint8_t>(pcx[at + 1]);
  };
  EXPECT_EQ(word(8), 100);  // Xmax: 101 columns
  EXPECT_EQ(word(66), 102);
  EXPECT_EQ(word(12), static_cast<int>(codecs::kDefaultDpi));
  EXPECT_EQ(word(14), static_cast<int>(codecs::kDefaultDpi));
  std::uint32_t menuWidth = 0, pcxWidth = 0, pngWidth = 0;
  const auto menuRows = Rows(menu, menuWidth);
  const auto pcxRows = Rows(pcx, pcxWidth), pngRows = Rows(Slurp(P("out.png")), pngWidth);
  ASSERT_EQ(menuWidth, 100u);
  ASSERT_EQ(pcxWidth, 101u);
  ASSERT_EQ(pcxRows.size(), 60u);
  EXPECT_TRUE(pcxRows == pngRows) << "the PCX file differs from the PNG file";
  ASSERT_EQ(menuRows.size(), pcxRows.size());
  for (std::size_t y = 0; y < pcxRows.size(); ++y)
    EXPECT_TRUE(std::equal(menuRows[y].begin(), menuRows[y].end(), pcxRows[y].begin())) << y;
}

TEST_F(CommandLine, ReplacesAnExistingFileAndTakesRelativePaths) {
  rig->dir.WriteFile("ORBEL/BILD.PCX", "old");
  const Result r = RunProgram({"--classic", "--output", "ORBEL/BILD.PCX", "--pattern",
                               "MUSTER/MUSTER.PCX", "--depth", "TIEFE/TIEFE.PCX"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Slurp(P("ORBEL/BILD.PCX")) == InProcessRun(false));
  EXPECT_EQ(Entries(Dir() / "ORBEL"), (std::set<std::string>{"BILD.PCX"}));
}

TEST_F(CommandLine, AnOutputThatIsAPipeIsWrittenIntoAndStaysAPipe) {
  const std::string fifo = P("ORBEL/rohr");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for reading and writing, the pipe takes the small picture without a reader
  // thread, and the program's open does not wait.
  const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const Result r = RunProgram({"--classic", "--output", fifo, "--format", "pcx", "--pattern",
                               "MUSTER/MUSTER.PCX", "--depth", "TIEFE/TIEFE.PCX"});
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(got == InProcessRun(false)) << got.size() << " bytes came through the pipe";
  EXPECT_EQ(Entries(Dir() / "ORBEL"), (std::set<std::string>{"rohr"}));
}

TEST_F(CommandLine, HelpAndVersionGoToStandardOutput) {
  const Result help = RunProgram({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Aufruf: orbel3d"), std::string::npos);
  EXPECT_NE(help.out.find("--depth DATEI --pattern DATEI --output DATEI [--invert]"),
            std::string::npos);
  EXPECT_EQ(help.err, "");
  const Result version = RunProgram({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "ORBEL-3D Version 1.0\n");
  EXPECT_EQ(version.err, "");
}

// A bad call is two lines: what is wrong, naming the option, and where the help is.
TEST_F(CommandLine, BadUsageNamesTheOptionPointsToTheHelpAndExits2) {
  const std::string d = P("TIEFE/TIEFE.PCX"), m = P("MUSTER/MUSTER.PCX"), o = P("x.pcx");
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const Case cases[] = {
      {{"--bogus"}, "unbekannte Option --bogus"},
      {{"--depth", d, "--pattern", m, "--outptu", o},
       "unbekannte Option --outptu; gemeint ist wohl --output"},
      {{"--depth", d, "--patern=" + m, "--output", o},
       "unbekannte Option --patern; gemeint ist wohl --pattern"},
      {{"-x", "--depth", d, "--pattern", m, "--output", o}, "unbekannte Option -x"},
      {{"--de", d, "--pattern", m, "--output", o}, "--de ist mehrdeutig (--depth, --depth-factor)"},
      {{"--depth", d, "--pattern", m, "--output", o, "--invert=ja"}, "--invert nimmt keinen Wert"},
      {{"--depth", d, "--pattern", m, "--show=ja"}, "--show nimmt keinen Wert"},
      {{"--depth", d, "--pattern", m}, "--output fehlt"},
      {{"--pattern", m, "--output", o}, "--depth oder --text fehlt"},
      {{"--depth", d, "--output", o}, "--pattern oder --random-dots fehlt"},
      {{"--depth", d, "--pattern", m, "--output"}, "--output braucht einen Dateinamen"},
      {{"--depth", d, "--pattern", m, "-o"}, "-o braucht einen Dateinamen"},
      {{"--depth", d, "--pattern", m, "--output", "--"}, "--output braucht einen Dateinamen"},
      {{"--depth", d, "--pattern", m, "--output", o, "extra"}, "unerwartetes Argument extra"},
      {{"--depth", d, "--pattern", m, "--output", o, "--", "--invert"},
       "unerwartetes Argument --invert"},
      {{"--depth", d, "--depth", d, "--pattern", m, "--output", o}, "--depth ist doppelt"},
      {{"--depth", d, "--pattern", m, "--output", o, "-o", o}, "--output ist doppelt"},
      {{"--depth", d, "--pattern", m, "--output", o, "--invert", "--invert"},
       "--invert ist doppelt"},
      {{"--depth", d, "--random-dots", "--colours", "2", "--colors", "2", "--output", o},
       "--colours ist doppelt"},
      {{"--depth", "", "--pattern", m, "--output", o}, "--depth braucht einen Dateinamen"},
      {{"--depth", d, "--pattern", m, "--output", P("x.tif")},
       "--output " + P("x.tif") + ": die Endung nennt kein Format"},
      {{"--depth", d, "--pattern", m, "--output", P("x")},
       "--output " + P("x") + ": die Endung nennt kein Format"},
      {{"--init", P("a"), P("b")}, "--init nimmt höchstens ein Verzeichnis"},
      {{"--init", "--invert"}, "--init steht allein"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " ... (" + std::to_string(c.args.size()) + " arguments)");
    const Result r = RunProgram(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    const std::string first = "orbel3d: " + c.reason;
    EXPECT_EQ(r.err.substr(0, first.size()), first) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n\xE2\x80\x9Eorbel3d --help\xE2\x80\x9C zeigt die Hilfe.\n"))
        << r.err;
    EXPECT_FALSE(fs::exists(o));
    EXPECT_FALSE(fs::exists(P("x.tif")));
    EXPECT_FALSE(fs::exists(P("x")));
    EXPECT_FALSE(fs::exists(P("a")));
  }
}

// -h and -V win wherever they stand, even beside a bad option; after "--" they are
// arguments.
TEST_F(CommandLine, HelpAndVersionWinWhereverTheyStand) {
  struct Case {
    std::vector<std::string> args;
    std::string start;
  };
  const Case cases[] = {
      {{"-h"}, "Aufruf: orbel3d"},
      {{"--depth", "x", "--help"}, "Aufruf: orbel3d"},
      {{"--bogus", "-h", "--version"}, "Aufruf: orbel3d"},
      {{"--he"}, "Aufruf: orbel3d"},
      {{"-V"}, "ORBEL-3D Version 1.0\n"},
      {{"--output", "x.tif", "--version", "--help"}, "ORBEL-3D Version 1.0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Result r = RunProgram(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.substr(0, c.start.size()), c.start);
    EXPECT_EQ(r.err, "");
  }
  const Result after = RunProgram({"--depth", "x", "--", "--help"});
  EXPECT_EQ(after.code, 2);
  EXPECT_EQ(after.err.rfind("orbel3d: unerwartetes Argument --help\n", 0), 0u) << after.err;
}

// Every way getopt_long allows to give an option makes the same picture.
TEST_F(CommandLine, OptionsInEveryFormMakeTheSamePicture) {
  const std::string d = P("TIEFE/TIEFE.PCX"), m = P("MUSTER/MUSTER.PCX"), o = P("out.pcx");
  const std::string expected = InProcessRun(false);
  const std::vector<std::string> forms[] = {
      {"--depth=" + d, "--pattern=" + m, "--output=" + o},
      {"--depth", d, "--pattern", m, "-o", o},
      {"--depth", d, "--pattern=" + m, "-o" + o},
      {"--depth", d, "--pattern", m, "--outp", o},
      {"--depth", d, "--pattern", m, "--output", o, "--"},
      {"--output", o, "--pattern", m, "--depth", d, "--format=pcx"},
  };
  for (const std::vector<std::string>& args : forms) {
    SCOPED_TRACE(args.front());
    fs::remove(o);
    std::vector<std::string> classic = args;
    classic.insert(classic.begin(), "--classic");
    const Result r = RunProgram(classic);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Slurp(o) == expected);
  }
  const Result colors = RunProgram(
      {"--text", "3D", "--size", "64x32", "--random-dots", "--colors=2", "--output", P("a.png")});
  const Result colours = RunProgram({"--text", "3D", "--size", "64x32", "--random-dots",
                                     "--colours", "2", "--output", P("b.png")});
  EXPECT_EQ(colors.code, 0) << colors.err;
  EXPECT_EQ(colours.code, 0) << colours.err;
  EXPECT_TRUE(Slurp(P("a.png")) == Slurp(P("b.png")));
}

TEST_F(CommandLine, RefusedInputsAndFailedOutputsGiveExitCode1AndLeaveNothing) {
  rig->dir.WriteFile("MUSTER/KAPUTT.PCX", "no picture at all");
  rig->dir.MakeDirs("leer");
  struct Case {
    std::string depth, pattern, output, message;
  };
  rig->dir.WriteFile("TIEFE/DATEI", "x");
  ASSERT_EQ(symlink("schleife.pcx", P("leer/schleife.pcx").c_str()), 0);
  // Each with the reason of its failure.
  const Case cases[] = {
      {P("TIEFE/FEHLT.PCX"), P("MUSTER/MUSTER.PCX"), P("leer/a.pcx"),
       "Datei " + P("TIEFE/FEHLT.PCX") + " kann nicht geöffnet werden: nicht gefunden!"},
      {P("TIEFE"), P("MUSTER/MUSTER.PCX"), P("leer/a.pcx"),
       "Datei " + P("TIEFE") + " kann nicht geöffnet werden: es ist ein Verzeichnis!"},
      {P("TIEFE/TIEFE.PCX"), P("TIEFE/DATEI/M.PCX"), P("leer/a.pcx"),
       "Datei " + P("TIEFE/DATEI/M.PCX") +
           " kann nicht geöffnet werden: ein Teil des Pfades ist kein Verzeichnis!"},
      // Opens, and reading at address 0, which nothing maps, fails.
      {"/proc/self/mem", P("MUSTER/MUSTER.PCX"), P("leer/a.pcx"),
       "Datei /proc/self/mem kann nicht gelesen werden: Ein-/Ausgabefehler!"},
      {P("TIEFE/TIEFE.PCX"), P("MUSTER/KAPUTT.PCX"), P("leer/a.pcx"),
       "Datei " + P("MUSTER/KAPUTT.PCX") +
           " hat kein bekanntes Bildformat (gelesen werden PCX, PNG, JPEG und Netpbm: PBM, PGM, "
           "PPM, PAM)!"},
      {P("TIEFE/TIEFE.PCX"), P("MUSTER/MUSTER.PCX"), P("fehlt/a.pcx"),
       "Datei " + P("fehlt/a.pcx") + " kann nicht angelegt werden: ein Teil des Pfades fehlt!"},
      {P("TIEFE/TIEFE.PCX"), P("MUSTER/MUSTER.PCX"), P("leer"),
       "Datei " + P("leer") + " kann nicht angelegt werden: es ist ein Verzeichnis!"},
      {P("TIEFE/TIEFE.PCX"), P("MUSTER/MUSTER.PCX"), P("leer/schleife.pcx"),
       "Datei " + P("leer/schleife.pcx") +
           " kann nicht angelegt werden: zu viele symbolische Verknüpfungen!"},
      {P("TIEFE/TIEFE.PCX"), P("MUSTER/MUSTER.PCX"), "/dev/full",
       "Fehler beim Schreiben von /dev/full: kein Platz mehr!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = RunProgram({"--classic", "--depth", c.depth, "--pattern", c.pattern,
                                 "--output", c.output, "--format", "pcx"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "orbel3d: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Entries(P("leer")), std::set<std::string>{"schleife.pcx"});
    EXPECT_FALSE(fs::exists(P("fehlt")));
  }
}

TEST_F(CommandLine, AFailedWriteLeavesNeitherTheTargetNorTheTemporaryFile) {
  rig->dir.WriteFile("TIEFE/GROSS.PCX", DepthFile(900, 400));
  rig->dir.MakeDirs("leer");
  for (const rlim_t limit : {rlim_t{1000}, rlim_t{50000}}) {  // in the trailer, in a row
    SCOPED_TRACE(limit);
    const Result r = RunProgram({"--classic", "--depth", P("TIEFE/GROSS.PCX"), "--pattern",
                                 P("MUSTER/MUSTER.PCX"), "--output", P("leer/a.pcx")},
                                limit);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "orbel3d: Fehler beim Schreiben von " + P("leer/a.pcx") +
                         ": die Datei würde zu groß!\n");
    EXPECT_TRUE(fs::is_empty(P("leer")));
  }
}

TEST_F(CommandLine, ATerminatingSignalRemovesTheTemporaryFile) {
  rig->dir.WriteFile("TIEFE/GROSS.PCX", DepthFile(3000, 3000));
  rig->dir.MakeDirs("leer");
  const std::vector<std::string> args = {
      "--classic", "--depth",      P("TIEFE/GROSS.PCX"), "--pattern", P("MUSTER/MUSTER.PCX"),
      "--output",  P("leer/a.pcx")};
  // The signal as soon as the temporary file is open, long before the picture is complete.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                           SIGVTALRM, SIGPROF, SIGXCPU, SIGRTMIN}) {
    SCOPED_TRACE(strsignal(signal));
    const Result r = RunProgram(args, 0, P("leer"), false, signal);
    EXPECT_EQ(r.code, 128 + signal) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(P("leer")));
  }
}

// Where the file system has unnamed files, the picture has no name until it is complete.
TEST_F(CommandLine, NotEvenSigkillLeavesATemporaryFile) {
  rig->dir.MakeDirs("leer");
  const int probe = open(P("leer").c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (probe < 0) GTEST_SKIP() << "no unnamed files here";
  close(probe);
  rig->dir.WriteFile("TIEFE/GROSS.PCX", DepthFile(3000, 3000));
  const Result r = RunProgram({"--classic", "--depth", P("TIEFE/GROSS.PCX"), "--pattern",
                               P("MUSTER/MUSTER.PCX"), "--output", P("leer/a.pcx")},
                              0, P("leer"), false, SIGKILL);
  EXPECT_EQ(r.code, 1000 + SIGKILL);
  EXPECT_TRUE(fs::is_empty(P("leer")));
}

// A reader that stops early (head -c 10) is a failed write as a full disk is: the message
// and exit code 1, not death by SIGPIPE.
TEST_F(CommandLine, AReaderThatClosesEarlyIsAFailedWrite) {
  rig->dir.WriteFile("TIEFE/GROSS.PCX", DepthFile(1500, 1500));
  const std::string errPath = P("err");
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    signal(SIGPIPE, SIG_DFL);  // as a shell starts it
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(pipeEnds[1], 1);
    dup2(err, 2);
    execl(kProgram.c_str(), kProgram.c_str(), "--classic", "--depth", P("TIEFE/GROSS.PCX").c_str(),
          "--pattern", P("MUSTER/MUSTER.PCX").c_str(), "--output", "-",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string head;
  while (head.size() < 10) {
    char buffer[10];
    const ssize_t n = read(pipeEnds[0], buffer, 10 - head.size());
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(head.substr(0, 1), "\x0a");  // a PCX picture had begun
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(
      Slurp(errPath),
      "orbel3d: Fehler beim Schreiben von (Standardausgabe): der Empfänger liest nicht mehr!\n");
}

// The bar waits a second before it shows; a quick run leaves the terminal as it was.
TEST_F(CommandLine, OnATerminalAQuickRunShowsNoProgress) {
  for (const bool quiet : {false, true}) {
    std::vector<std::string> args = {
        "--classic", "--depth",   P("TIEFE/TIEFE.PCX"), "--pattern", P("MUSTER/MUSTER.PCX"),
        "--output",  P("out.pcx")};
    if (quiet) args.push_back("--quiet");
    const Result r = RunProgram(args, 0, {}, true);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Slurp(P("out.pcx")) == InProcessRun(false));
  }
}

// A name as long as a name may be is written anew and written over; the temporary file's
// own name never grows with it.
TEST_F(CommandLine, NamesUpToTheLongestAreWrittenAndReplaced) {
  rig->dir.MakeDirs("leer");
  const std::string expected = InProcessRun(false);
  for (const std::size_t length : {246u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name = "leer/" + std::string(length - 4, 'n') + ".pcx";
    for (const bool exists : {false, true}) {
      if (exists) rig->dir.WriteFile(name, "old");
      const Result r = RunProgram({"--classic", "--depth", P("TIEFE/TIEFE.PCX"), "--pattern",
                                   P("MUSTER/MUSTER.PCX"), "--output", P(name)});
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(Slurp(P(name)) == expected);
      EXPECT_EQ(Entries(P("leer")), (std::set<std::string>{name.substr(5)}));
    }
    fs::remove(P(name));
  }
  // One byte more is the file system's refusal.
  const std::string tooLong = "leer/" + std::string(252, 'n') + ".pcx";
  const Result r = RunProgram({"--classic", "--depth", P("TIEFE/TIEFE.PCX"), "--pattern",
                               P("MUSTER/MUSTER.PCX"), "--output", P(tooLong)});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "orbel3d: Datei " + P(tooLong) +
                       " kann nicht angelegt werden: der Name ist zu lang!\n");
  EXPECT_TRUE(fs::is_empty(P("leer")));
}

// Names are found without regard to case inside the program, but a path on the command
// line is a host path: it names one file exactly, whatever its bytes, and another file
// that differs only in case is never written over.
TEST_F(CommandLine, PathsAreHostPathsOfAnyBytes) {
  rig->dir.MakeDirs("leer");
  rig->dir.WriteFile("leer/bild.pcx", "precious");
  const std::string expected = InProcessRun(false);
  for (const std::string& name :
       std::vector<std::string>{"leer/Bild.pcx", "leer/日本.pcx", "leer/\xff\xfe.pcx",
                                "leer/" + std::string(200, 'a') + ".pcx"}) {
    SCOPED_TRACE(name);
    const Result r = RunProgram({"--classic", "--depth", P("TIEFE/TIEFE.PCX"), "--pattern",
                                 P("MUSTER/MUSTER.PCX"), "--output", P(name)});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Slurp(P(name)) == expected);
    EXPECT_EQ(Slurp(P("leer/bild.pcx")), "precious");
  }
  EXPECT_EQ(Entries(P("leer")).size(), 5u);
  // A folder that exists only in another case is not this one.
  const Result r = RunProgram({"--classic", "--depth", P("TIEFE/TIEFE.PCX"), "--pattern",
                               P("MUSTER/MUSTER.PCX"), "--output", P("LEER/bild.pcx")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "orbel3d: Datei " + P("LEER/bild.pcx") +
                       " kann nicht angelegt werden: ein Teil des Pfades fehlt!\n");
  EXPECT_EQ(Slurp(P("leer/bild.pcx")), "precious");
  EXPECT_EQ(Entries(Dir()), (std::set<std::string>{"MUSTER", "ORBEL", "TIEFE", "leer"}));
}

}  // namespace
