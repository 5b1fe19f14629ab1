// The built program in English where the environment asks for it, with its catalogue from
// the build tree, whether or not the English locale is installed.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"
#include "shell/golden/screens.h"
#include "shell/golden/screens_en.h"

namespace {

using e2e::AttributeMap;
using e2e::Options;
using e2e::ScreenRows;
using e2e::Session;
using e2e::WorkDir;

// Runs the built program under various language variables and compares what it shows with the
// German or English texts expected. The terminal tests make a WorkDir, then start a Session in it;
// that order matters, because the Session is destroyed first and ends the program before its
// folder is removed. The command-line test goes through a shell and a pipe instead, since it needs
// a start without a terminal. Picture fills an expected screen up to 25 rows of 80 blanks, as
// ScreenRows returns 25 rows whatever the program drew.
std::vector<std::string> Picture(std::string_view rows) {
  std::vector<std::string> out = golden::Rows(rows);
  while (out.size() < 25) out.push_back(std::string(80, ' '));
  return out;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// Session starts from its own defaults, so a name given here replaces the default of that name and
// the others stay: with only LANGUAGE=en the program still gets LANG=C.UTF-8.
Options With(const WorkDir& dir, const Environment& environment) {
  Options options(dir.Path());
  for (const auto& [name, value] : environment) options.Env(name, value);
  return options;
}

TEST(EnglishEndToEnd, MenuAndHelpInTheLanguageTheEnvironmentAsksFor) {
  struct Case {
    Environment environment;
    std::string_view menuText, menu, helpText, help;
  };
  const Case english{{},
                     "Select the menu item",
                     golden::english::kMainMenu,
                     "The program ORBEL-3D makes",
                     golden::english::kHelp};
  const Case german{
      {}, "Gewünschten Menüpunkt", golden::kMainMenu, "Das Programm ORBEL-3D", golden::kHelp};
  // Takes the case by value, so the english and german templates stay unchanged for the next
  // entry.
  const auto in = [](Case c, Environment environment) {
    c.environment = std::move(environment);
    return c;
  };
  // The harness sets LANG=C.UTF-8. This machine need not have the locales named here;
  // the frames and umlauts stay what the terminal shows all the same.
  const Case cases[] = {
      in(english, {{"LANGUAGE", "en"}}),
      in(english, {{"LANG", "en_US.UTF-8"}}),
      in(english, {{"LC_MESSAGES", "en_GB.UTF-8"}}),
      in(german, {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de:en"}}),
      in(german, {{"LANG", "de_DE.UTF-8"}}),
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& [name, value] : c.environment) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace);
    WorkDir dir;
    dir.MakeDirs({"MUSTER", "TIEFE", "ORBEL"});
    Session s(With(dir, c.environment));
    ASSERT_TRUE(s.WaitForText(c.menuText)) << s.ScreenText();
    EXPECT_EQ(ScreenRows(s), Picture(c.menu));
    // Both languages are held to the same colour map: translated texts must not move or recolour
    // the bar.
    EXPECT_EQ(AttributeMap(s), golden::Rows(golden::kMainMenuAttrs));
    s.Press("F1");
    ASSERT_TRUE(s.WaitForText(c.helpText)) << s.ScreenText();
    EXPECT_EQ(ScreenRows(s), Picture(c.help));
    s.Press("Esc");
    // Q must wait until the menu is back, or the key could reach the help screen.
    ASSERT_TRUE(s.WaitForText(c.menuText)) << s.ScreenText();
    s.Press("Q");
    s.Press("Return");
    EXPECT_EQ(s.WaitExit(), 0);
  }
}

TEST(EnglishEndToEnd, AMissingDirectoryAndTheHintAfterIt) {
  WorkDir dir;
  // Only ORBEL is left out, so the message can name no other folder.
  dir.MakeDirs({"MUSTER", "TIEFE"});
  Session s(With(dir, {{"LANGUAGE", "en"}}));
  ASSERT_TRUE(s.WaitForText("Fatal error: the folder ORBEL does not exist!")) << s.ScreenText();
  s.Press("x");
  EXPECT_EQ(s.WaitExit(), 1);
  // WaitExit has read the output to its end by now, so the hint must be the very last thing
  // written.
  EXPECT_TRUE(s.Output().ends_with(
      "orbel3d: \"orbel3d --init\" prepares this folder with sample pictures.\r\n"))
      << s.Output();
}

// The first line the program writes, standard error included, under the environment and
// with the arguments (a shell's words); its exit code in `code`.
std::string FirstLine(const std::string& environment, const std::string& arguments, int& code) {
  // The four language variables are removed first, so nothing from the tester's own shell decides
  // the language. The arguments stay unquoted because "< /dev/null" must reach the shell as a
  // redirection.
  const std::string command = "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG " + environment +
                              " '" + e2e::ProgramPath() + "' " + arguments + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF && c != '\n';) line += static_cast<char>(c);
  // Reads the rest too: closing the pipe early could kill the program with SIGPIPE and change its
  // exit code.
  while (std::fgetc(pipe) != EOF) {
  }
  const int status = pclose(pipe);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return line;
}

TEST(EnglishEndToEnd, CommandLineHelpAndStartWithoutATerminal) {
  struct Case {
    const char* environment;
    const char* arguments;
    const char* first;
    int code = 0;
  };
  // LC_MESSAGES outranks LANG, and the first language in LANGUAGE wins. LANGUAGE counts under
  // C.UTF-8 but not under the plain C locale, hence German for LC_ALL=C.
  const Case cases[] = {
      {"LANGUAGE=en LANG=C.UTF-8", "--help", "Usage: orbel3d"},
      {"LANG=en_US.UTF-8", "-h", "Usage: orbel3d"},
      {"LC_MESSAGES=en_GB.UTF-8 LANG=de_DE.UTF-8", "--help", "Usage: orbel3d"},
      {"LANG=C.UTF-8", "--help", "Aufruf: orbel3d"},
      {"LANGUAGE=en LC_ALL=C", "--help", "Aufruf: orbel3d"},
      {"LANGUAGE=de:en LANG=en_US.UTF-8", "--help", "Aufruf: orbel3d"},
      {"", "--help", "Aufruf: orbel3d"},
      {"LANGUAGE=en LANG=C.UTF-8", "< /dev/null", "ORBEL-3D runs only in a terminal.", 1},
      {"LANG=C.UTF-8", "< /dev/null", "ORBEL-3D läuft nur in einem Terminal.", 1},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a failed popen, which leaves the code untouched, cannot pass.
    int code = -1;
    EXPECT_EQ(FirstLine(c.environment, c.arguments, code), c.first)
        << c.environment << " " << c.arguments;
    EXPECT_EQ(code, c.code) << c.environment << " " << c.arguments;
  }
}

TEST(EnglishEndToEnd, AnUnknownTerminalType) {
  WorkDir dir;
  // The folder stays empty: the program must stop at the terminal type.
  Session s(Options(dir.Path()).Env("LANGUAGE", "en").Env("TERM", "no-such-terminal"));
  EXPECT_EQ(s.WaitExit(), 1);
  EXPECT_NE(s.Output().find("The terminal type \"no-such-terminal\" is unknown."),
            std::string::npos)
      << s.Output();
}

}  // namespace
