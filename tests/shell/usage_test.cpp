// The command line's help: every option in the synopsis and with an example of its own,
// the short form scripts look for kept, and every line within 80 columns.
#include "shell/usage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every option of the command line.
constexpr std::string_view kOptions[] = {
    "--depth",        "--text",   "--size",   "--pattern", "--random-dots", "--pattern-width",
    "--colours",      "--seed",   "--output", "--format",  "--invert",      "--magnify",
    "--depth-factor", "--guides", "--init",   "--help",    "--version",
};

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The option as a word of its own: "--depth" is not found in "--depth-factor".
bool HasOption(std::string_view line, std::string_view option) {
  for (std::size_t at = line.find(option); at != std::string_view::npos;
       at = line.find(option, at + 1)) {
    const std::size_t end = at + option.size();
    const bool startsWord = at == 0 || line[at - 1] == ' ' || line[at - 1] == '(' ||
                            line[at - 1] == '[' || line[at - 1] == '|';
    const bool endsWord = end == line.size() || line[end] == ' ' || line[end] == ']' ||
                          line[end] == ')' || line[end] == '|';
    if (startsWord && endsWord) return true;
  }
  return false;
}

std::size_t Columns(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(Usage, KeepsTheShortFormFirst) {
  const std::vector<std::string> lines = Lines(shell::kUsage);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Aufruf: orbel3d");
  EXPECT_NE(lines[1].find("orbel3d --depth DATEI --pattern DATEI --output DATEI [--invert]"),
            std::string::npos);
}

TEST(Usage, EveryOptionInTheSynopsisAndInAnExample) {
  const std::vector<std::string> lines = Lines(shell::kUsage);
  // The synopsis: the lines up to the first empty one.
  std::string synopsis;
  std::size_t i = 0;
  for (; i < lines.size() && !lines[i].empty(); ++i) synopsis += lines[i] + "\n";
  for (const std::string_view option : kOptions) {
    bool inSynopsis = false, example = false;
    for (const std::string& line : Lines(synopsis))
      inSynopsis = inSynopsis || HasOption(line, option);
    for (std::size_t k = i; k < lines.size(); ++k) {
      const std::string_view l = lines[k];
      const std::size_t start = l.find_first_not_of(' ');
      example = example || (start != std::string_view::npos && start >= 2 &&
                            l.substr(start).starts_with("orbel3d ") && HasOption(l, option));
    }
    EXPECT_TRUE(inSynopsis) << option;
    EXPECT_TRUE(example) << option;
  }
}

TEST(Usage, FitsEightyColumnsAndEndsWithANewline) {
  for (const std::string& line : Lines(shell::kUsage)) EXPECT_LE(Columns(line), 80u) << line;
  EXPECT_TRUE(shell::kUsage.ends_with("\n"));
}

}  // namespace
