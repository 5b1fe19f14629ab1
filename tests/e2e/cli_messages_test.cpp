// The command line's messages, each failure kind in German (the texts of old, under
// C.UTF-8) and in English (LANGUAGE=en), as the built program writes them to standard error.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// The default code of -1 is what a caller sees when no child was started. No case expects it, so
// such a run fails the comparison.
struct Result {
  int code = -1;
  std::string err;
};

// Runs the program with exactly this environment; standard input is empty, standard output
// goes nowhere.
Result RunIn(std::vector<std::string> environment, std::vector<std::string> args) {
  // The path goes in front as argv[0], which execve below also takes as the file to run, so the
  // cases list only the arguments after it.
  args.insert(args.begin(), e2e::ProgramPath());
  std::vector<char*> argv, envp;
  // The pointers lead into the strings of the two by-value vectors, so neither vector may grow or
  // go away between here and execve. Both pointer lists need the closing null.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    // Reading /dev/null ends at once, so the case with "--depth -" gets zero bytes instead of
    // waiting for a terminal.
    const int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(pipeEnds[1], 2);
    close(pipeEnds[0]);
    // On success execve does not return. The child sees the entries of envp alone, so language
    // settings of the shell that started the tests cannot change the messages.
    execve(argv[0], argv.data(), envp.data());
    // Reached only if execve failed. _exit skips the exit handlers and stream buffers copied from
    // the test process by fork, and 127 matches no expected code.
    _exit(127);
  }
  // The parent must drop its own write end, or read would never report the end of the data once
  // the child has exited.
  close(pipeEnds[1]);
  Result r;
  char buffer[4096];
  // Reading to the end comes before waitpid, because a child with more output than the pipe holds
  // would block while the parent waited for it.
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    r.err.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A death by signal is moved past the exit codes 0 to 255: signal 11 gives 1011.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return r;
}

TEST(CommandLineMessages, EachFailureKindInGermanAndInEnglish) {
  e2e::WorkDir dir;
  dir.WriteFile("kaputt.png", "no picture at all");
  // The explicit length 16 keeps the zero bytes, where a plain literal would stop at the first: 8
  // of signature, 4 of chunk length (13) and 4 of chunk type, with no header data after them.
  dir.WriteFile("kurz.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));  // ends early
  dir.MakeDirs({"ordner"});
  const std::string d = dir.Path().string() + "/";
  const std::string out = d + "a.png";
  const std::vector<std::string> dots = {"--random-dots", "-o", out};
  // The first list is taken by value, so each case extends its own copy and the shared one stays
  // as it is.
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const std::string helpDe = "\xE2\x80\x9Eorbel3d --help\xE2\x80\x9C zeigt die Hilfe.\n";
  const std::string helpEn = "Try 'orbel3d --help' for more information.\n";
  const std::string formatsDe =
      " hat kein bekanntes Bildformat (gelesen werden PCX, PNG, JPEG und Netpbm: PBM, PGM, PPM, "
      "PAM)!\n";
  const std::string formatsEn =
      " has no known format (readable: PCX, PNG, JPEG, Netpbm: PBM, PGM, PPM, PAM)!\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string german, english;
  };
  // Texts are compared whole, line end included. Where both inputs are bad, the pattern is the one
  // reported. The last case exits with 2 yet has no help line.
  const Case cases[] = {
      // Bad usage: the option named, then where the help is.
      {{"--outptu", out, "--text", "ab", "--random-dots"},
       2,
       "orbel3d: unbekannte Option --outptu; gemeint ist wohl --output\n" + helpDe,
       "orbel3d: unknown option --outptu; did you mean --output?\n" + helpEn},
      {{"--dep", d + "x.png"},
       2,
       "orbel3d: --dep ist mehrdeutig (--depth, --depth-factor)\n" + helpDe,
       "orbel3d: --dep is ambiguous (--depth, --depth-factor)\n" + helpEn},
      {{"--depth", d + "x.png", "-o", out},
       2,
       "orbel3d: --pattern oder --random-dots fehlt\n" + helpDe,
       "orbel3d: --pattern or --random-dots is missing\n" + helpEn},
      {{"--text", "ab", "--random-dots", "--colours"},
       2,
       "orbel3d: --colours braucht einen Wert\n" + helpDe,
       "orbel3d: --colours needs a value\n" + helpEn},
      {{"--text", "ab", "--random-dots", "-o", d + "a.tif"},
       2,
       "orbel3d: --output " + d +
           "a.tif: die Endung nennt kein Format (.png, .ppm, .pnm, .pam, .pcx, .jpg, .jpeg); sonst "
           "--format angeben\n" +
           helpDe,
       "orbel3d: --output " + d +
           "a.tif: extension not .png .ppm .pnm .pam .pcx .jpg .jpeg; or give --format\n" + helpEn},
      // Inputs, with the reason, in each of the three runs.
      {with({"--depth", d + "fehlt.png"}, dots), 1,
       "orbel3d: Datei " + d + "fehlt.png kann nicht geöffnet werden: nicht gefunden!\n",
       "orbel3d: File " + d + "fehlt.png cannot be opened: not found!\n"},
      {{"--solve", d + "ordner", "-o", out},
       1,
       "orbel3d: Datei " + d + "ordner kann nicht geöffnet werden: es ist ein Verzeichnis!\n",
       "orbel3d: File " + d + "ordner cannot be opened: it is a folder!\n"},
      {{"--view", "pair", "--depth", d + "kurz.png", "--pattern", d + "kaputt.png", "-o", out},
       1,
       "orbel3d: Datei " + d + "kaputt.png" + formatsDe,
       "orbel3d: File " + d + "kaputt.png" + formatsEn},
      {with({"--depth", d + "kurz.png"}, dots), 1,
       "orbel3d: Datei " + d + "kurz.png: unvollständige PNG-Datei!\n",
       "orbel3d: File " + d + "kurz.png: incomplete PNG file!\n"},
      {with({"--depth", "-"}, dots), 1, "orbel3d: Datei (Standardeingabe)" + formatsDe,
       "orbel3d: File (standard input)" + formatsEn},
      // Outputs.
      {{"--text", "ab", "--random-dots", "-o", d + "fehlt/a.png"},
       1,
       "orbel3d: Datei " + d +
           "fehlt/a.png kann nicht angelegt werden: ein Teil des Pfades fehlt!\n",
       "orbel3d: File " + d +
           "fehlt/a.png cannot be created: a folder on the way does not exist!\n"},
      {{"--text", "ab", "--random-dots", "-o", "/dev/full", "--format", "png"},
       1,
       "orbel3d: Fehler beim Schreiben von /dev/full: kein Platz mehr!\n",
       "orbel3d: Error writing /dev/full: no space left!\n"},
      // What the run finds wrong before it starts.
      {with({"--text", "ABCDEFGHIJ", "--size", "16x16"}, dots), 2,
       "orbel3d: --text: der Text passt nicht in ein Bild von 16x16 Pixeln\n",
       "orbel3d: --text: the text does not fit in a picture of 16x16 pixels\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.german);
    // LANG is the same in both runs, so LANGUAGE alone makes the second one English.
    const Result german = RunIn({"LANG=C.UTF-8"}, c.args);
    EXPECT_EQ(german.code, c.code);
    EXPECT_EQ(german.err, c.german);
    const Result english = RunIn({"LANGUAGE=en", "LANG=C.UTF-8"}, c.args);
    EXPECT_EQ(english.code, c.code);
    EXPECT_EQ(english.err, c.english);
    // One folder serves all cases, so a picture left by one would fail the later ones too. Cases
    // with another output path are not checked for leftovers here.
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
