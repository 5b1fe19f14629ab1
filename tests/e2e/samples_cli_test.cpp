// The built program in command-line mode on the default sample pair: the stereogram
// comes out the same, byte for byte, every time, and other programs can read it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../support/temp_dir.h"
#include "shell_line.h"

namespace {

using e2e::kBin;
using e2e::kDepth;
using e2e::kPattern;

using e2e::Slurp;

// Exit code of orbel3d with these arguments, or -1 when it did not exit normally.
int RunOrbel(const std::string& args) {
  const int status = std::system(("'" + kBin + "/orbel3d' " + args + " </dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Word(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) + 256 * static_cast<std::uint8_t>(bytes[at + 1]);
}

TEST(SamplesCli, DefaultPairGivesTheSameStereogramEveryTime) {
  ASSERT_FALSE(Slurp(kDepth).empty()) << "the build has no sample pictures";
  testsupport::TempDir dir;
  const std::string first = (dir.path() / "ERSTES.PCX").string();
  const std::string second = (dir.path() / "ZWEITES.PCX").string();
  for (const std::string& out : {first, second}) {
    ASSERT_EQ(RunOrbel("--classic --depth '" + kDepth + "' --pattern '" + kPattern +
                       "' --output '" + out + "'"),
              0);
  }
  const std::string a = Slurp(first);
  ASSERT_GT(a.size(), 128u + 769u);
  EXPECT_TRUE(a == Slurp(second)) << "two runs on the same inputs differ";

  // The depth image's size, 8 bits, and the pattern's palette behind the byte 12.
  EXPECT_EQ(a[0], 10);
  EXPECT_EQ(a[3], 8);
  EXPECT_EQ(Word(a, 8) + 1, 640);
  EXPECT_EQ(Word(a, 10) + 1, 480);
  const std::string pattern = Slurp(kPattern);
  EXPECT_EQ(a.substr(a.size() - 769), pattern.substr(pattern.size() - 769));

  FILE* pipe = popen(("pcxtoppm '" + first + "' 2>/dev/null | head -c 64").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 65> head{};
  const std::size_t got = std::fread(head.data(), 1, 64, pipe);
  pclose(pipe);
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(std::string(head.data(), got).c_str(), "P6 %d %d", &w, &h), 2)
      << "netpbm cannot read the stereogram";
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

}  // namespace
