// The command line with today's files: PNG, JPEG and Netpbm in and out, pipes, widths
// past what the program's own screens take, random dots and raised text, and refusals
// that name the file and leave nothing behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/other_programs.h"
#include "../support/temp_dir.h"
#include "../support/tool_missing.h"
#include "shell_line.h"

namespace {

namespace fs = std::filesystem;
using e2e::kBin;
using e2e::kDepth;
using e2e::kPattern;
using e2e::Orbel;
using e2e::Result;
using e2e::Slurp;

using testsupport::Shell;

// The Python that has Pillow, looked for once.
const std::string& Python() {
  static const std::string python = testsupport::PillowPython();
  return python;
}

std::string Q(const std::string& s) {
  return "'" + s + "'";
}

// Pillow writes the picture at `from` as `to` (the format by the name), converted first
// to `mode` unless empty.
bool PillowSaves(const std::string& from, const std::string& to, const std::string& mode = "") {
  const std::string convert = mode.empty() ? "" : ".convert('" + mode + "')";
  return Shell(Python() + " -c \"import sys; from PIL import Image; Image.open(sys.argv[1])" +
               convert + ".save(sys.argv[2])\" " + Q(from) + " " + Q(to));
}

// Pillow's view of a picture: width, height and RGB bytes, as plain text of numbers.
std::string PillowPixels(const std::string& path) {
  const std::string out = path + ".rgb";
  if (!Shell(Python() +
             " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
             "open(sys.argv[2], 'wb').write(b'%dx%d ' % im.size + im.convert('RGB').tobytes())\" " +
             Q(path) + " " + Q(out)))
    return {};
  const std::string bytes = Slurp(out);
  fs::remove(out);
  return bytes;
}

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603u;
  for (const char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 1099511628211u;
  }
  return h;
}

class CommandLineFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Python().empty()) ORBEL_TOOL_MISSING("Pillow missing");
    ASSERT_FALSE(Slurp(kDepth).empty()) << "the build has no sample pictures";
  }
  std::string P(const std::string& name) const { return (dir.path() / name).string(); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  testsupport::TempDir dir;
};

TEST_F(CommandLineFormats, ThePicturesAsPngGiveTheBytesTheyGiveAsPcx) {
  ASSERT_TRUE(PillowSaves(kDepth, P("tiefe.png")));
  ASSERT_TRUE(PillowSaves(kPattern, P("muster.png")));
  ASSERT_EQ(
      Orbel("--depth " + Q(kDepth) + " --pattern " + Q(kPattern) + " --output " + Q(P("pcx.pcx")))
          .code,
      0);
  const Result r = Orbel("--depth " + Q(P("tiefe.png")) + " --pattern " + Q(P("muster.png")) +
                         " --output " + Q(P("png.pcx")));
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string pcx = Slurp(P("pcx.pcx"));
  ASSERT_GT(pcx.size(), 1000u);
  EXPECT_TRUE(pcx == Slurp(P("png.pcx"))) << "PNG inputs give other bytes than PCX inputs";

  // Through pipes: the depth image from standard input, the picture to standard output.
  const Result piped = Orbel("--depth - --pattern " + Q(P("muster.png")) + " --output -",
                             "cat " + Q(P("tiefe.png")) + " | ", " >" + Q(P("piped.pcx")));
  ASSERT_EQ(piped.code, 0) << piped.err;
  EXPECT_TRUE(pcx == Slurp(P("piped.pcx")));
  // The pattern through a pipe, on one thread.
  const Result one = Orbel("--depth " + Q(kDepth) + " --pattern - --output " + Q(P("one.pcx")),
                           "cat " + Q(kPattern) + " | ORBEL3D_THREADS=1 ", "");
  ASSERT_EQ(one.code, 0) << one.err;
  EXPECT_TRUE(pcx == Slurp(P("one.pcx")));

  // A PNG picture, compressed in groups of rows by whoever builds them, is the same file on
  // one core as on all.
  const std::string inputs = "--depth " + Q(kDepth) + " --pattern " + Q(kPattern);
  ASSERT_EQ(Orbel(inputs + " --output " + Q(P("all.png"))).code, 0);
  ASSERT_EQ(Orbel(inputs + " --output " + Q(P("one.png")), "ORBEL3D_THREADS=1 ", "").code, 0);
  const std::string png = Slurp(P("all.png"));
  ASSERT_GT(png.size(), 1000u);
  EXPECT_TRUE(png == Slurp(P("one.png"))) << "one core and all give other PNG files";
}

// JPEG by name or by --format: Pillow and ImageMagick read the full size, and the pixels
// are the PCX picture's within what quality 95 loses.
TEST_F(CommandLineFormats, JpegOutputIsReadBackCloseToThePicture) {
  const std::string inputs = "--depth " + Q(kDepth) + " --pattern " + Q(kPattern);
  ASSERT_EQ(Orbel(inputs + " --output " + Q(P("a.pcx"))).code, 0);
  const std::string expected = PillowPixels(P("a.pcx"));
  ASSERT_EQ(expected.substr(0, 8), "640x480 ");
  const std::pair<std::string, std::string> cases[] = {
      {"--output " + Q(P("b.jpg")), "b.jpg"},
      {"-o " + Q(P("c.JPEG")), "c.JPEG"},
      {"--output - --format jpeg >" + Q(P("d")), "d"},
      {"--output " + Q(P("e.png")) + " --format jpg", "e.png"},
  };
  for (const auto& [args, file] : cases) {
    SCOPED_TRACE(args);
    const Result r = Orbel(inputs + " " + args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Slurp(P(file)).substr(0, 3), "\xFF\xD8\xFF");
    const std::string got = PillowPixels(P(file));
    ASSERT_EQ(got.size(), expected.size());
    double error = 0;
    for (std::size_t i = 8; i < got.size(); ++i)
      error += std::abs(static_cast<std::uint8_t>(got[i]) - static_cast<std::uint8_t>(expected[i]));
    EXPECT_LT(error / static_cast<double>(got.size() - 8), 4.0);
    if (std::system("command -v identify >/dev/null 2>&1") == 0) {
      EXPECT_TRUE(Shell("test \"$(identify -format %wx%h " + Q(P(file)) + ")\" = 640x480"));
    }
  }
}

TEST_F(CommandLineFormats, TheOutputFormatFollowsTheNameOrFormat) {
  const std::string inputs = "--depth " + Q(kDepth) + " --pattern " + Q(kPattern);
  ASSERT_EQ(Orbel(inputs + " --output " + Q(P("a.pcx"))).code, 0);
  const std::string expected = PillowPixels(P("a.pcx"));
  ASSERT_EQ(expected.substr(0, 8), "640x480 ");
  struct Case {
    std::string args, file, magic;
  };
  const Case cases[] = {
      {"--output " + Q(P("b.png")), "b.png", "\x89PNG"},
      {"--output " + Q(P("b.PNG")), "b.PNG", "\x89PNG"},
      {"--output " + Q(P("c.ppm")), "c.ppm", "P6"},
      {"--output " + Q(P("c.pnm")), "c.pnm", "P6"},
      {"--output " + Q(P("d.pam")), "d.pam", "P7"},
      {"--output " + Q(P("e.pcx")) + " --format png", "e.pcx", "\x89PNG"},
      {"--output " + Q(P("f.png")) + " --format pcx", "f.png", "\x0a\x05\x01\x08"},
      {"--output - --format ppm >" + Q(P("g")), "g", "P6"},
      {"--output - >" + Q(P("h")), "h", "\x0a\x05\x01\x08"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Orbel(inputs + " " + c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Slurp(P(c.file)).substr(0, c.magic.size()), c.magic);
    if (c.magic != "P7") {
      EXPECT_TRUE(PillowPixels(P(c.file)) == expected);
    }
  }
}

TEST_F(CommandLineFormats, TruecolourPatternsGiveTruecolourPictures) {
  ASSERT_TRUE(PillowSaves(kPattern, P("muster.jpg"), "RGB"));
  ASSERT_TRUE(PillowSaves(kPattern, P("muster.ppm"), "RGB"));
  const std::string depth = "--depth " + Q(kDepth);
  for (const std::string pattern : {"muster.jpg", "muster.ppm"}) {
    SCOPED_TRACE(pattern);
    ASSERT_EQ(Orbel(depth + " --pattern " + Q(P(pattern)) + " --output " + Q(P("t.png"))).code, 0);
    const std::string png = Slurp(P("t.png"));
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[25], 2) << "not an RGB PNG";  // IHDR colour type
    ASSERT_EQ(Orbel(depth + " --pattern " + Q(P(pattern)) + " --output " + Q(P("t.pcx"))).code, 0);
    const std::string pcx = Slurp(P("t.pcx"));
    ASSERT_GT(pcx.size(), 128u);
    EXPECT_EQ(pcx[65], 3) << "not a three-plane PCX";
    EXPECT_TRUE(PillowPixels(P("t.pcx")) == PillowPixels(P("t.png")));
  }
}

TEST_F(CommandLineFormats, WidthsPastTheProgramsOwnLimit) {
  // 5000 columns: more than the program's screens take, an A3 print at 300 dpi.
  ASSERT_TRUE(Shell(Python() +
                    " -c \"from PIL import Image; im = Image.new('L', (5000, 40)); "
                    "im.putdata([(x * 255) // 4999 for y in range(40) for x in range(5000)]); "
                    "im.save('" +
                    P("wide.png") + "')\""));
  const Result r = Orbel("--depth " + Q(P("wide.png")) + " --pattern " + Q(kPattern) +
                         " --output " + Q(P("wide-out.png")));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(PillowPixels(P("wide-out.png")).substr(0, 8), "5000x40 ");
}

TEST_F(CommandLineFormats, BadFilesNameTheFileAndLeaveNothing) {
  ASSERT_TRUE(PillowSaves(kDepth, P("tiefe.png")));
  const std::string png = Slurp(P("tiefe.png"));
  dir.WriteFile("kurz.png", png.substr(0, png.size() / 2));
  std::string crc = png;
  crc[40] = static_cast<char>(crc[40] ^ 0x55);  // inside the first data chunk
  dir.WriteFile("crc.png", crc);
  // IHDR of 100000 x 100000, grey: refused from the header.
  ASSERT_TRUE(Shell(Python() +
                    " -c \"import struct, zlib, sys; "
                    "ihdr = struct.pack('>IIBBBBB', 100000, 100000, 8, 0, 0, 0, 0); "
                    "c = lambda t, d: struct.pack('>I', len(d)) + t + d + "
                    "struct.pack('>I', zlib.crc32(t + d)); "
                    "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + c(b'IHDR', ihdr) + "
                    "c(b'IDAT', zlib.compress(b'')) + c(b'IEND', b''))\" " +
                    Q(P("riesig.png"))));
  dir.WriteFile("text.txt", "kein Bild, nur Text\n");
  dir.WriteFile("p2.pgm", "P2\n2 2\n0\n0 0 0 0\n");
  dir.WriteFile("p5.pgm", "P2\n2 2\n10\n0 11 3 4\n");
  const std::string names[] = {"kurz.png", "crc.png", "riesig.png", "text.txt", "p2.pgm", "p5.pgm"};
  fs::create_directories(P("leer"));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    const Result r = Orbel("--depth " + Q(P(name)) + " --pattern " + Q(kPattern) + " --output " +
                           Q(P("leer/out.png")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("orbel3d: Datei " + P(name), 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(fs::is_empty(P("leer")));
  }
}

TEST_F(CommandLineFormats, BadUsageNamesTheOptionAndCreatesNothing) {
  const std::string d = "--depth " + Q(kDepth), m = "--pattern " + Q(kPattern),
                    o = "--output " + Q(P("x.png"));
  struct Case {
    std::string args, reason;
  };
  const Case cases[] = {
      {d + " " + m + " " + o + " --depth-factor 1", "--depth-factor"},
      {d + " " + m + " " + o + " --depth-factor 0", "--depth-factor"},
      {d + " " + m + " " + o + " --depth-factor -0.5", "--depth-factor"},
      {d + " " + m + " " + o + " --depth-factor viel", "--depth-factor"},
      {d + " " + m + " " + o + " --depth-factor", "--depth-factor braucht einen Wert"},
      {d + " " + m + " " + o + " --magnify 0", "--magnify"},
      {d + " " + m + " " + o + " --magnify 17", "--magnify"},
      {d + " --random-dots --pattern-width 2001 " + o, "--pattern-width"},
      {d + " --random-dots --pattern-width 0 " + o, "--pattern-width"},
      {d + " --random-dots --seed 4294967296 " + o, "--seed"},
      {d + " --random-dots --seed -1 " + o, "--seed"},
      {d + " --random-dots --colours 8 " + o, "--colours"},
      {d + " " + m + " --random-dots " + o, "--random-dots und --pattern"},
      {d + " --text Hallo " + m + " " + o, "--text und --depth"},
      {"--text '' " + m + " " + o, "--text braucht"},
      {"--text Hallo --size 15x480 " + m + " " + o, "--size"},
      {"--text Hallo --size 640x65536 " + m + " " + o, "--size"},
      {"--text Hallo --size 640 " + m + " " + o, "--size"},
      {"--text 日本 " + m + " " + o, "--text"},
      {d + " " + m + " " + o + " --format gif", "--format"},
      {"--depth - --pattern - " + o, "nur eine Eingabe"},
      {d + " " + m + " --seed 5 " + o, "--random-dots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Orbel(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("orbel3d: ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(P("x.png")));
  }
}

// Dots and text need no input file; the picture is the same on every machine.
TEST_F(CommandLineFormats, RandomDotsOfARaisedTextHaveAFixedDigest) {
  const std::string args = "--classic --text 'Hallo 3D' --size 320x200 --random-dots --seed 4711";
  ASSERT_EQ(Orbel(args + " --output " + Q(P("a.pcx"))).code, 0);
  ASSERT_EQ(Orbel(args + " --output " + Q(P("b.pcx"))).code, 0);
  const std::string a = Slurp(P("a.pcx"));
  EXPECT_TRUE(a == Slurp(P("b.pcx")));
  // The header states 96 dpi where it held the size (320x200) before: only that changed.
  EXPECT_EQ(Fnv1a(a), 3361995174547759665u) << "the dots picture has changed";
  ASSERT_EQ(Orbel("--classic --text 'Hallo 3D' --size 320x200 --random-dots --seed 4712 --output " +
                  Q(P("c.pcx")))
                .code,
            0);
  EXPECT_FALSE(a == Slurp(P("c.pcx")));
}

// An odd width keeps its last column as PCX as it does as PNG, for every reader: rows of
// 641 pixels in 642 bytes, the header's width 641 and its resolution 96 dpi.
TEST_F(CommandLineFormats, AnOddWidthKeepsItsLastColumnAsPcx) {
  ASSERT_TRUE(PillowSaves(kPattern, P("rgb.png"), "RGB"));
  for (const std::string& pattern :
       {"--pattern " + Q(kPattern), "--pattern " + Q(P("rgb.png")), std::string("--random-dots")}) {
    SCOPED_TRACE(pattern);
    const std::string args = "--text 3D --size 641x60 " + pattern + " --output ";
    ASSERT_EQ(Orbel(args + Q(P("a.pcx"))).code, 0);
    ASSERT_EQ(Orbel(args + Q(P("a.png"))).code, 0);
    const std::string pcx = Slurp(P("a.pcx"));
    ASSERT_GT(pcx.size(), 128u);
    auto word = [&pcx](std::size_t at) {
      return static_cast<std::uint8_t>(pcx[at]) + 256 * static_cast<std::uint8_t>(pcx[at + 1]);
    };
    EXPECT_EQ(word(8), 640);
    EXPECT_EQ(word(66), 642);
    EXPECT_EQ(word(12), 96);
    EXPECT_EQ(word(14), 96);
    const std::string expected = PillowPixels(P("a.png"));
    ASSERT_EQ(expected.substr(0, 7), "641x60 ");
    EXPECT_TRUE(PillowPixels(P("a.pcx")) == expected) << "Pillow";
    for (const auto& [tool, command] :
         {std::pair<std::string, std::string>{"pcxtoppm", "pcxtoppm " + Q(P("a.pcx"))},
          {"convert", "convert " + Q(P("a.pcx")) + " PPM:-"}}) {
      if (!testsupport::Have(tool)) ORBEL_TOOL_MISSING(tool + " missing");
      ASSERT_TRUE(Shell(command + " > " + Q(P("view.ppm")) + " 2>/dev/null")) << command;
      EXPECT_TRUE(PillowPixels(P("view.ppm")) == expected) << tool;
    }
  }
}

// The reasons that need another user or file system: a file no one but its owner may read,
// a folder no one but its owner may write (where the test runs as root, the program runs as
// nobody), and a read-only file system (a tmpfs mounted read-only in a namespace of its
// own, where one may be made).
TEST_F(CommandLineFormats, FailuresThatNeedAnotherUserOrFileSystemSayWhy) {
  fs::permissions(dir.path(), fs::perms::all);
  dir.WriteFile("zu.pcx", Slurp(kDepth));
  fs::permissions(P("zu.pcx"), fs::perms::none);
  dir.MakeDirs("nur-lesen");
  fs::permissions(P("nur-lesen"),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const std::string user =
      geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const Result denied =
      Orbel("--depth " + Q(P("zu.pcx")) + " --random-dots --output " + Q(P("a.png")), user);
  EXPECT_EQ(denied.code, 1);
  EXPECT_EQ(denied.err,
            "orbel3d: Datei " + P("zu.pcx") + " kann nicht geöffnet werden: keine Berechtigung!\n");
  const Result shut = Orbel("--text 3D --random-dots --output " + Q(P("nur-lesen/a.png")), user);
  EXPECT_EQ(shut.code, 1);
  EXPECT_EQ(shut.err, "orbel3d: Datei " + P("nur-lesen/a.png") +
                          " kann nicht angelegt werden: keine Berechtigung!\n");
  EXPECT_TRUE(fs::is_empty(P("nur-lesen")));

  dir.MakeDirs("ro");
  const std::string mount = "mount -t tmpfs -o ro none " + P("ro");
  if (!Shell("unshare -rm sh -c " + Q(mount) + " 2>/dev/null")) {
    GTEST_SKIP() << "no mount namespace to be had here";
  }
  // The program is sh's $0 and its arguments $@, run once the read-only tmpfs is there.
  const Result readOnly = Orbel("--text 3D --random-dots --output " + Q(P("ro/a.png")),
                                "unshare -rm sh -c " + Q(mount + " && exec \"$0\" \"$@\"") + " ");
  EXPECT_EQ(readOnly.code, 1);
  EXPECT_EQ(readOnly.err, "orbel3d: Datei " + P("ro/a.png") +
                              " kann nicht angelegt werden: nur lesbares Dateisystem!\n");
}

// Looking through a random-dot picture works because each dot repeats one separation to
// the right, the separation of the depth there.
TEST_F(CommandLineFormats, TheReliefCanBeReadBackFromRandomDots) {
  ASSERT_TRUE(PillowSaves(kDepth, P("tiefe.pgm"), "L"));
  const Result r =
      Orbel("--classic --depth " + Q(P("tiefe.pgm")) +
            " --random-dots --colours 256 --pattern-width 90 --output " + Q(P("dots.ppm")));
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string pgm = Slurp(P("tiefe.pgm")), ppm = Slurp(P("dots.ppm"));
  const std::string pgmHead = "P5\n640 480\n255\n", ppmHead = "P6\n640 480\n255\n";
  ASSERT_EQ(pgm.substr(0, pgmHead.size()), pgmHead);
  ASSERT_EQ(ppm.substr(0, ppmHead.size()), ppmHead);
  const auto separation = [](int v) {  // 90 * (1 - v / 1020), to the nearest
    return static_cast<int>(std::lround(90.0 * (1020 - v) / 1020.0));
  };
  long equal = 0, compared = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int d = separation(static_cast<std::uint8_t>(pgm[pgmHead.size() + 640 * y + x]));
      if (x + d >= 640) continue;
      const std::size_t a = ppmHead.size() + 3 * (640 * y + x), b = a + 3 * d;
      ++compared;
      if (ppm.compare(a, 3, ppm, b, 3) == 0) ++equal;
    }
  }
  EXPECT_GT(equal, compared * 95 / 100) << equal << " of " << compared;
}

}  // namespace
