// The command line's help, manual page and bash completion: each knows every option, the
// help and the manual with an example for each; the short form scripts look for is kept,
// and the help fits 80 columns.
#include "cli/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_missing.h"

namespace {

// Every option of the command line.
constexpr std::string_view kOptions[] = {
    "--depth",         "--text",    "--size",           "--pattern", "--random-dots",
    "--pattern-width", "--colours", "--seed",           "--output",  "--format",
    "--invert",        "--magnify", "--depth-factor",   "--guides",  "--quiet",
    "--show",          "--init",    "--help",           "--version", "--solve",
    "--separations",   "--fill",    "--verbose",        "--view",    "--resize",
    "--classic",       "--dpi",     "--eye-separation",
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
  const std::vector<std::string> lines = Lines(cli::kUsage);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Aufruf: orbel3d");
  EXPECT_NE(lines[1].find("orbel3d --depth DATEI --pattern DATEI --output DATEI [--invert]"),
            std::string::npos);
}

// Every option in the help's synopsis (the lines up to the first empty one) and in an
// example line below it.
void ExpectEveryOptionInTheSynopsisAndInAnExample(std::string_view help) {
  const std::vector<std::string> lines = Lines(help);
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

TEST(Usage, EveryOptionInTheSynopsisAndInAnExample) {
  ExpectEveryOptionInTheSynopsisAndInAnExample(cli::kUsage);
}

// The help in English: the catalogue has today's German help, and the English one knows
// the same options, in the same form.
TEST(Usage, InEnglishWithEveryOptionInEightyColumns) {
  struct German {
    ~German() { platform::UseLanguage(platform::Language::kGerman, {}); }
  } german;
  EXPECT_EQ(std::string_view(cli::Usage()), cli::kUsage);
  ASSERT_TRUE(platform::UseLanguage(platform::Language::kEnglish, ORBEL_BINARY_DIR "/locale"));
  const std::string_view english = cli::Usage();
  ASSERT_NE(english, cli::kUsage) << "po/en.po lacks this help";
  const std::vector<std::string> lines = Lines(english);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Usage: orbel3d");
  EXPECT_NE(lines[1].find("orbel3d --depth FILE --pattern FILE --output FILE [--invert]"),
            std::string::npos);
  ExpectEveryOptionInTheSynopsisAndInAnExample(english);
  for (const std::string& line : lines) EXPECT_LE(Columns(line), 80u) << line;
  EXPECT_TRUE(english.ends_with("\n"));
}

TEST(Usage, FitsEightyColumnsAndEndsWithANewline) {
  for (const std::string& line : Lines(cli::kUsage)) EXPECT_LE(Columns(line), 80u) << line;
  EXPECT_TRUE(cli::kUsage.ends_with("\n"));
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The lines of a manual page from one section heading to the next, "\-" read as "-".
std::vector<std::string> ManualSection(const std::string& page, std::string_view heading) {
  std::vector<std::string> section;
  bool in = false;
  for (std::string line : Lines(Slurp(ORBEL_SOURCE_DIR "/man/" + page))) {
    if (line.starts_with(".SH ")) in = line == ".SH " + std::string(heading);
    if (!in) continue;
    for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
    section.push_back(line);
  }
  return section;
}

struct ManualPage {
  const char* page;
  const char* synopsis;
  const char* commandLine;
};

// The English page and its German translation, each in its own headings.
TEST(Manual, EveryOptionInTheSynopsisAndWithAnExample) {
  for (const ManualPage& manual : {ManualPage{"orbel3d.1", "SYNOPSIS", "COMMAND LINE"},
                                   ManualPage{"de/orbel3d.1", "ÜBERSICHT", "BEFEHLSZEILE"}}) {
    SCOPED_TRACE(manual.page);
    const std::vector<std::string> synopsis = ManualSection(manual.page, manual.synopsis);
    const std::vector<std::string> commandLine = ManualSection(manual.page, manual.commandLine);
    ASSERT_FALSE(synopsis.empty());
    ASSERT_FALSE(commandLine.empty());
    for (const std::string_view option : kOptions) {
      bool inSynopsis = false, entry = false, example = false;
      for (const std::string& line : synopsis) inSynopsis = inSynopsis || HasOption(line, option);
      for (const std::string& line : commandLine) {
        // The option's own entry: ".TP" and then its line.
        entry = entry || ((line.starts_with(".B") || line.starts_with(".RB")) &&
                          line.find(" orbel3d") == std::string::npos && HasOption(line, option));
        example = example || (line.starts_with(".B orbel3d ") && HasOption(line, option));
      }
      EXPECT_TRUE(inSynopsis) << option;
      EXPECT_TRUE(entry) << option;
      EXPECT_TRUE(example) << option;
    }
  }
}

// The translation keeps the page's outline: per section its subsections and its number of
// entries, so that an entry added to one page and not the other shows here.
std::vector<std::string> Outline(const std::string& page) {
  std::vector<std::string> outline;
  int entries = 0;
  for (const std::string& line : Lines(Slurp(ORBEL_SOURCE_DIR "/man/" + page))) {
    const bool heading = line.starts_with(".SH ") || line.starts_with(".SS ");
    if (heading || line == ".TP") ++entries;
    if (!heading) continue;
    outline.push_back(std::to_string(entries) + (line.starts_with(".SH ") ? " SH" : " SS"));
    entries = 0;
  }
  outline.push_back(std::to_string(entries));
  return outline;
}

TEST(Manual, TheGermanPageHasTheEnglishPagesOutline) {
  const std::vector<std::string> english = Outline("orbel3d.1");
  EXPECT_GT(english.size(), 10u);
  EXPECT_EQ(Outline("de/orbel3d.1"), english);
}

// What bash offers for the words typed so far (the last one being completed), run in the
// current directory.
bool Complete(const std::vector<std::string>& words, std::set<std::string>& offered) {
  std::string command =
      "bash --norc --noprofile -c 'source \"$1\"; shift; COMP_WORDS=(\"$@\"); "
      "COMP_CWORD=$(($# - 1)); _orbel3d; printf \"%s\\n\" \"${COMPREPLY[@]}\"' _ "
      "'" ORBEL_SOURCE_DIR "/completion/orbel3d'";
  for (const std::string& w : words) command += " '" + w + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string out;
  for (int c; (c = std::fgetc(pipe)) != EOF;) out += static_cast<char>(c);
  if (pclose(pipe) != 0) return false;
  offered.clear();
  for (const std::string& line : Lines(out))
    if (!line.empty()) offered.insert(line);
  return true;
}

TEST(Completion, OptionsFilesAndValues) {
  if (std::system("bash -c true") != 0) ORBEL_TOOL_MISSING("bash is missing");
  testsupport::TempDir tmp;
  tmp.WriteFile("bild.pcx", "");
  tmp.WriteFile("bunt.png", "");
  tmp.MakeDirs("TIEFE");

  std::set<std::string> all(std::begin(kOptions), std::end(kOptions));
  struct Case {
    std::vector<std::string> words;
    std::set<std::string> offered;
  };
  const Case cases[] = {
      {{"orbel3d", "--"}, all},
      {{"orbel3d", ""}, all},
      {{"orbel3d", "--depth", "x.pcx", "--ra"}, {"--random-dots"}},
      {{"orbel3d", "--depth", "b"}, {"bild.pcx", "bunt.png"}},
      {{"orbel3d", "--text", "3D", "--pattern", "bu"}, {"bunt.png"}},
      {{"orbel3d", "--output", ""}, {"bild.pcx", "bunt.png", "TIEFE"}},
      {{"orbel3d", "--init", ""}, {"TIEFE"}},
      {{"orbel3d", "--format", ""}, {"jpeg", "pam", "pcx", "png", "ppm"}},
      {{"orbel3d", "--format", "pp"}, {"ppm"}},
      {{"orbel3d", "--colours", ""}, {"2", "16", "256"}},
      {{"orbel3d", "--colours", "1"}, {"16"}},
      {{"orbel3d", "--seed", ""}, {}},
      {{"orbel3d", "--text", ""}, {}},
  };
  for (const Case& c : cases) {
    std::set<std::string> offered;
    ASSERT_TRUE(Complete(c.words, offered)) << c.words.back();
    std::string typed;
    for (const std::string& w : c.words) typed += w + " ";
    EXPECT_EQ(offered, c.offered) << typed;
  }
}

}  // namespace
