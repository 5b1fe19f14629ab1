// The command line's default method, the relief: truecolour output of any pattern, 16-bit
// depth through the whole program, its options and their refusals, its report, and the
// relief read back where the depth map has it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/relief_decoder.h"
#include "../support/temp_dir.h"
#include "shell_line.h"

namespace {

namespace fs = std::filesystem;
using e2e::kBin;
using e2e::kPattern;  // indexed

struct Outcome {
  int code = -1;
  std::string err;
};

using e2e::Slurp;

// orbel3d with these arguments (and environment additions), standard error kept.
Outcome Orbel(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  const std::string program = kBin + "/orbel3d";
  const std::string errPath = (fs::current_path() / "stderr.txt").string();
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(err, 2);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(errPath)};
  fs::remove(errPath);
  return r;
}

std::string Word16(unsigned v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

// A depth map as PGM: 16-bit samples, or their high bytes as 8-bit ones.
template <class Depth>
std::string Pgm(int w, int h, Depth depth, bool sixteen = true) {
  std::string out =
      "P5\n" + std::to_string(w) + " " + std::to_string(h) + (sixteen ? "\n65535\n" : "\n255\n");
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned v = depth(x, y);
      out += sixteen ? Word16(v) : std::string(1, static_cast<char>(v >> 8));
    }
  return out;
}

// A PPM the program wrote (P6, maxval 255), as the decoder takes it.
relieftest::Picture ReadPpm(const std::string& bytes) {
  relieftest::Picture p;
  std::size_t at = 0;
  const auto number = [&] {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    int v = 0;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])))
      v = 10 * v + (bytes[at++] - '0');
    return v;
  };
  if (bytes.rfind("P6", 0) != 0) return p;
  at = 2;
  p.width = number();
  p.height = number();
  if (number() != 255) return {};
  ++at;
  p.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  if (p.rgb.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3)
    return {};
  return p;
}

// The number after `label` in a report, or -1.
long long Figure(const std::string& report, const std::string& label) {
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return -1;
  return std::stoll(report.substr(at + label.size()));
}

const std::string kDistinct = "verschiedene Abstände (auf 1/64 Pixel): ";

class ReliefCommandLine : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return (dir.path() / name).string(); }
  testsupport::TempDir dir;
};

// Blended pixels make every picture truecolour, whatever the pattern's colours and the format.
TEST_F(ReliefCommandLine, IndexedPatternsAndDotsGiveTruecolour) {
  dir.WriteFile("d.pgm", Pgm(200, 60, [](int x, int) { return x * 65535 / 199; }));
  struct Source {
    std::vector<std::string> args;
  };
  const Source sources[] = {{{"--pattern", kPattern}},
                            {{"--random-dots", "--colours", "2"}},
                            {{"--random-dots", "--colours", "16"}},
                            {{"--random-dots", "--colours", "256"}}};
  for (const Source& s : sources) {
    SCOPED_TRACE(s.args.back());
    for (const char* name : {"o.png", "o.pcx", "o.ppm", "o.pam"}) {
      SCOPED_TRACE(name);
      std::vector<std::string> args = {"--depth", P("d.pgm"), "--output", P(name)};
      args.insert(args.end(), s.args.begin(), s.args.end());
      const Outcome r = Orbel(args);
      ASSERT_EQ(r.code, 0) << r.err;
      const std::string out = Slurp(P(name));
      ASSERT_GT(out.size(), 128u);
      const std::string ext = fs::path(name).extension().string();
      const bool truecolour = ext == ".png"   ? out[25] == 2  // IHDR colour type
                              : ext == ".pcx" ? out[65] == 3  // planes
                              : ext == ".ppm" ? out.substr(0, 2) == "P6"
                                              : out.find("DEPTH 3\n") != std::string::npos;
      EXPECT_TRUE(truecolour);
    }
  }
  // The classic method keeps an indexed pattern's palette.
  ASSERT_EQ(
      Orbel({"--classic", "--depth", P("d.pgm"), "--pattern", kPattern, "--output", P("c.png")})
          .code,
      0);
  EXPECT_EQ(Slurp(P("c.png"))[25], 3) << "--classic: not an indexed PNG";
}

// A 16-bit ramp reaches the core at 16 bits: across 2400 columns between separations 96 and
// 128 it uses nearly every 1/64 pixel; its 8-bit copy is 256 plateaus, between which only
// the links across a step find separations of their own.
TEST_F(ReliefCommandLine, SixteenBitDepthGivesSubPixelSeparations) {
  const auto ramp = [](int x, int) { return static_cast<unsigned>(x * 65535 / 2399); };
  dir.WriteFile("d16.pgm", Pgm(2400, 8, ramp));
  dir.WriteFile("d8.pgm", Pgm(2400, 8, ramp, false));
  const std::vector<std::string> rest = {"--random-dots", "--separations", "96,128",
                                         "--verbose",     "--output",      P("o.png")};
  std::vector<std::string> sixteen = {"--depth", P("d16.pgm")}, eight = {"--depth", P("d8.pgm")};
  sixteen.insert(sixteen.end(), rest.begin(), rest.end());
  eight.insert(eight.end(), rest.begin(), rest.end());
  const Outcome r16 = Orbel(sixteen), r8 = Orbel(eight);
  ASSERT_EQ(r16.code, 0) << r16.err;
  ASSERT_EQ(r8.code, 0) << r8.err;
  EXPECT_GT(Figure(r16.err, kDistinct), 1500) << r16.err;
  EXPECT_GT(Figure(r8.err, kDistinct), 100) << r8.err;
  EXPECT_GT(Figure(r16.err, kDistinct), 3 * Figure(r8.err, kDistinct)) << r8.err;
}

TEST_F(ReliefCommandLine, BadSeparationsAndResolutionsAreBadUsage) {
  dir.WriteFile("d.pgm", Pgm(64, 16, [](int, int) { return 0u; }));
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const Case cases[] = {
      {{"--separations", "128,96"}, "--separations"},
      {{"--separations", "96,96"}, "--separations"},
      {{"--separations", "0,128"}, "--separations"},
      {{"--separations", "-5,128"}, "--separations"},
      {{"--separations", "96,65536"}, "--separations"},
      {{"--separations", "96"}, "--separations"},
      {{"--separations", "viel,128"}, "--separations"},
      {{"--separations", "96,128x"}, "--separations"},
      {{"--separations", "96,,128"}, "--separations"},
      {{"--separations", "nan,inf"}, "--separations"},
      {{"--separations", "96,128", "--depth-factor", "0.3"}, "--depth-factor"},
      {{"--classic", "--separations", "96,128"}, "--classic"},
      {{"--classic", "--dpi", "96"}, "--classic"},
      {{"--dpi", "0"}, "--dpi"},
      {{"--dpi", "-96"}, "--dpi"},
      {{"--dpi", "hoch"}, "--dpi"},
      {{"--dpi", "96", "--eye-separation", "0"}, "--eye-separation"},
      {{"--eye-separation", "6.5"}, "--eye-separation gilt nur mit --dpi"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--depth", P("d.pgm"), "--random-dots", "--output",
                                     P("x.png")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const Outcome r = Orbel(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("orbel3d: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(P("x.png")));
  }
}

// --verbose tells the method, the separations and what the rows did; nothing without it.
TEST_F(ReliefCommandLine, VerboseReportsTheRun) {
  // A thin near bar before a wall: the bar hides rays from one eye or the other.
  dir.WriteFile("bar.pgm",
                Pgm(400, 40, [](int x, int) { return x >= 195 && x < 205 ? 65535u : 20000u; }));
  const std::vector<std::string> base = {"--depth", P("bar.pgm"), "--random-dots", "--output",
                                         P("o.png")};
  std::vector<std::string> args = base;
  args.insert(args.end(), {"--separations", "96.5,128.25", "--verbose"});
  const Outcome r = Orbel(args);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("orbel3d: Verfahren: Relief"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nah 96.5 Pixel, fern 128.25 Pixel"), std::string::npos) << r.err;
  EXPECT_GT(Figure(r.err, kDistinct), 1) << r.err;
  const long long hidden = Figure(r.err, "Verknüpfungen entfernt (verdeckte Flächen): ");
  const long long free = Figure(r.err, "freie Pixel: ");
  EXPECT_GT(hidden, 0) << r.err;
  EXPECT_GE(free, hidden) << r.err;  // every link not made leaves a pixel free
  EXPECT_LT(free, 400 * 40) << r.err;
  EXPECT_GE(Figure(r.err, "Zeit: "), 0) << r.err;

  // The separations follow the pattern width, the magnification and the depth factor.
  args = base;
  args.insert(args.end(),
              {"--pattern-width", "64", "--magnify", "2", "--depth-factor", "0.5", "--verbose"});
  const Outcome derived = Orbel(args);
  ASSERT_EQ(derived.code, 0) << derived.err;
  EXPECT_NE(derived.err.find("nah 64 Pixel, fern 128 Pixel"), std::string::npos) << derived.err;

  args = base;
  args.insert(args.end(), {"--classic", "--verbose"});
  const Outcome classic = Orbel(args);
  ASSERT_EQ(classic.code, 0) << classic.err;
  EXPECT_NE(classic.err.find("Verfahren: klassisch"), std::string::npos) << classic.err;
  EXPECT_NE(classic.err.find("nah 96 Pixel, fern 128 Pixel"), std::string::npos) << classic.err;

  const Outcome quiet = Orbel(base);
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST_F(ReliefCommandLine, WarnsWhereTheGeometryCannotBeSeen) {
  dir.WriteFile("d.pgm", Pgm(300, 20, [](int x, int) { return x * 200u; }));
  struct Case {
    std::vector<std::string> args;
    bool beyondTheEyes, doubled;
  };
  const Case cases[] = {
      // 6.3 cm at 50 dpi: 124 pixels, less than 128
      {{"--separations", "96,128", "--dpi", "50"}, true, false},
      {{"--separations", "96,128", "--dpi", "100"}, false, false},
      // 4 cm at 72 dpi: 113 pixels
      {{"--separations", "96,128", "--dpi", "72", "--eye-separation", "4"}, true, false},
      {{"--separations", "64,128"}, false, true},
      {{"--separations", "64.5,128"}, false, false},
      {{"--depth-factor", "0.6"}, false, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--depth", P("d.pgm"), "--random-dots", "--output",
                                     P("o.png")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.back());
    const Outcome r = Orbel(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("Augenabstand") != std::string::npos, c.beyondTheEyes) << r.err;
    EXPECT_EQ(r.err.find("Doppelbilder") != std::string::npos, c.doubled) << r.err;
  }
}

// Read back from the picture, the disc lies where the depth map has it (the classic method
// puts it half a separation to the right), at its separation.
TEST_F(ReliefCommandLine, TheDiscIsReadBackAtItsPlace) {
  constexpr int kW = 800, kH = 200;
  constexpr double kCx = 400, kCy = 100, kR = 70;
  const auto disc = [&](int x, int y) {
    return (x - kCx) * (x - kCx) + (y - kCy) * (y - kCy) <= kR * kR ? 65535u : 0u;
  };
  dir.WriteFile("disc.pgm", Pgm(kW, kH, disc));
  for (const bool dots : {true, false}) {
    SCOPED_TRACE(dots ? "dots" : "pattern");
    std::vector<std::string> args = {"--depth", P("disc.pgm"), "--separations",
                                     "96,128",  "--output",    P("o.ppm")};
    if (dots)
      args.insert(args.end(), {"--random-dots", "--colours", "256"});
    else
      args.insert(args.end(), {"--pattern", kPattern});
    const Outcome r = Orbel(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const relieftest::Picture picture = ReadPpm(Slurp(P("o.ppm")));
    ASSERT_EQ(picture.width, kW);
    relieftest::DecodeOptions o;
    o.rowStep = 2;
    double centre = 0, near = 0, far = 0;
    int nearCount = 0, farCount = 0;
    for (const relieftest::Estimate& e : relieftest::Decode(picture, o)) {
      if (e.match >= 0.1) continue;
      if (e.separation < 112) {
        centre += e.cyclopean;
        near += e.separation;
        ++nearCount;
      } else if (std::fabs(e.cyclopean - kCx) > kR + 40) {
        far += e.separation;
        ++farCount;
      }
    }
    ASSERT_GT(nearCount, 1000);
    ASSERT_GT(farCount, 1000);
    EXPECT_NEAR(centre / nearCount, kCx, 1.0);
    EXPECT_NEAR(near / nearCount, 96, 0.1);
    EXPECT_NEAR(far / farCount, 128, 0.1);
  }
}

// Inverted depth is the depth map turned round; guides stand one far separation apart
// above the picture; the picture does not depend on the number of cores.
TEST_F(ReliefCommandLine, InvertGuidesAndThreads) {
  const auto slope = [](int x, int y) { return static_cast<unsigned>((x * 97 + y * 531) % 65536); };
  dir.WriteFile("d.pgm", Pgm(300, 50, slope));
  dir.WriteFile("inverse.pgm", Pgm(300, 50, [&](int x, int y) { return 65535 - slope(x, y); }));
  const std::vector<std::string> common = {"--random-dots", "--separations", "90,120"};
  const auto run = [&](std::vector<std::string> args, const std::string& out,
                       const std::vector<std::string>& env = {}) {
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), {"--output", P(out)});
    const Outcome r = Orbel(args, env);
    EXPECT_EQ(r.code, 0) << r.err;
    return Slurp(P(out));
  };
  const std::string plain = run({"--depth", P("d.pgm")}, "a.ppm");
  ASSERT_GT(plain.size(), 300u * 50 * 3);
  EXPECT_TRUE(run({"--depth", P("inverse.pgm"), "--invert"}, "b.ppm") == plain);
  EXPECT_FALSE(run({"--depth", P("inverse.pgm")}, "c.ppm") == plain);
  EXPECT_TRUE(run({"--depth", P("d.pgm")}, "one.ppm", {"ORBEL3D_THREADS=1"}) == plain);

  const relieftest::Picture guided = ReadPpm(run({"--depth", P("d.pgm"), "--guides"}, "g.ppm"));
  ASSERT_EQ(guided.height, 50 + 24);
  const auto white = [&](int x, int y) {
    const std::uint8_t* p = guided.Row(y) + 3 * x;
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  };
  // Marks 8 wide about columns 90 and 210 in rows 8 to 15, black elsewhere.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 300; ++x) {
      const bool mark = y >= 8 && y < 16 && ((x >= 86 && x < 94) || (x >= 206 && x < 214));
      ASSERT_EQ(white(x, y), mark) << x << "," << y;
    }
  // Below the guides, the picture as without them.
  EXPECT_TRUE(std::string(guided.rgb.begin() + 24 * 300 * 3, guided.rgb.end()) ==
              plain.substr(plain.size() - 300 * 50 * 3));
}

}  // namespace
