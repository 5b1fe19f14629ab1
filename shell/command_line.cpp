/*
 * Handles a start with arguments: prints the help or the version, or turns a depth image and a
 * pattern into a PCX file without the menus. RunCommandLine lets Parse fill Options, then hands
 * Generate to RunHeadless, whose result becomes the exit code. Generate converts the host paths to
 * DOS paths, sets up the Program that the menus also use, and drives the engine itself, row by
 * row. The picture grows in a temporary file beside the target and takes its place only when
 * complete; until that last step nothing here writes to the target.
 */
#include "shell/command_line.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "engine/generation.h"
#include "engine/input_check.h"
#include "engine/pcx_writer.h"
#include "platform/cp437.h"
#include "platform/terminal/headless_machine.h"
#include "shell/program.h"

namespace shell {

namespace {

// kUsage promises these values to callers, so its text has to change with them.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

// fputs gets this through data() and needs a terminating zero. The view has one because it spans a
// whole string literal.
constexpr std::string_view kUsage =
    "Aufruf: orbel3d\n"
    "        orbel3d --depth DATEI --pattern DATEI --output DATEI [--invert]\n"
    "        orbel3d --help | --version\n"
    "\n"
    "Ohne Argumente startet das Programm im Terminal. Mit Argumenten erzeugt es ein\n"
    "Autostereogramm aus einem Tiefenbild und einem Muster (PCX) und schreibt es als\n"
    "8-Bit-PCX-Datei, genau wie \"Berechnen\" mit der Ausgabe in eine Datei.\n"
    "\n"
    "  --depth DATEI    Tiefenbild: je heller ein Punkt, desto näher liegt er\n"
    "  --pattern DATEI  Muster: Textur und Farben des Bildes\n"
    "  --output DATEI   Ergebnis; eine vorhandene Datei wird ersetzt\n"
    "  --invert         Tiefe umkehren\n"
    "  --help           diese Hilfe\n"
    "  --version        die Version\n"
    "\n"
    "Rückgabewert: 0 fertig, 1 Eingabe abgelehnt oder Ausgabe fehlgeschlagen,\n"
    "2 falscher Aufruf.\n";

// An empty path means that the option has not been given. Parse refuses empty values, so the three
// files need no separate flags.
struct Options {
  std::string depth, pattern, output;
  bool invert = false;
};

void Error(const std::string& utf8) {
  std::fputs(("orbel3d: " + utf8 + "\n").c_str(), stderr);
}

// The generation options, each given once, all three files; otherwise the reason why not.
std::string Parse(int argc, char** argv, Options& o) {
  bool seenInvert = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string* file = nullptr;
    if (arg == "--depth") file = &o.depth;
    if (arg == "--pattern") file = &o.pattern;
    if (arg == "--output") file = &o.output;
    if (arg == "--invert") {
      if (seenInvert) return "--invert ist doppelt angegeben";
      seenInvert = o.invert = true;
      continue;
    }
    if (file == nullptr) return "unbekanntes Argument " + std::string(arg);
    if (!file->empty()) return std::string(arg) + " ist doppelt angegeben";
    // argv[argc] is a null pointer, so the index is tested before a string_view is built. Whatever
    // follows is taken as the name, even if it looks like an option: in "--depth --invert" the
    // depth file is "--invert".
    if (i + 1 >= argc || std::string_view(argv[i + 1]).empty())
      return std::string(arg) + " braucht einen Dateinamen";
    *file = argv[++i];
  }
  if (o.depth.empty() || o.pattern.empty() || o.output.empty())
    return "--depth, --pattern und --output müssen angegeben werden";
  // Empty means success; RunCommandLine prints any other text together with the usage.
  return {};
}

std::string Utf8(std::string_view cp437) {
  return platform::Cp437ToUtf8(cp437);
}

// An engine message names DOS paths; the user knows the files by the names he typed.
std::string InUsersTerms(const platform::PString& message,
                         std::initializer_list<std::pair<std::string, std::string>> names) {
  // The names to look for are UTF-8, so the message is converted first; in CP437 bytes a path with
  // an umlaut would not be found.
  std::string text = Utf8(message);
  for (const auto& [dos, host] : names) {
    const std::size_t at = text.find(dos);
    if (at != std::string::npos) text.replace(at, dos.size(), host);
  }
  return text;
}

// Keeps one line on stderr and redraws it only when the whole percentage changes: for 480 rows 101
// times, from 0 to 100, instead of 480 times.
class ProgressBar {
 public:
  explicit ProgressBar(bool shown) : shown_(shown) {}
  void Show(int done, int total) {
    if (!shown_) return;
    // 100LL makes the product 64 bits wide, so a large row count cannot overflow an int. total
    // must not be 0; Generate calls this only inside its row loop, where height is at least 1.
    const int percent = static_cast<int>(100LL * done / total);
    if (percent == last_) return;
    last_ = percent;
    constexpr int kWidth = 40;
    // At 33 percent, 33 * 40 / 100 gives 13 marks and leaves 27 dots. The carriage return lets
    // each drawing cover the one before, and as the percentage only grows, no tail of a longer
    // line remains.
    const int filled = percent * kWidth / 100;
    const std::string bar = "\rORBEL-3D erzeugt das Bild [" + std::string(filled, '#') +
                            std::string(kWidth - filled, '.') + "] " + std::to_string(percent) +
                            " %";
    std::fputs(bar.c_str(), stderr);
    std::fflush(stderr);
  }
  void End() {
    if (shown_ && last_ >= 0) std::fputs("\n", stderr);
  }

 private:
  bool shown_;
  // -1 is no possible percentage: it makes the first 0 percent count as a change, and it tells End
  // that no line was begun.
  int last_ = -1;
};

// The file system finds names without regard to case, but a host path names one file
// exactly: where a component of `path` exists only in another case, writing would hit
// that other file or directory. Returns its name (UTF-8), or empty.
std::string CaseVariant(platform::FileSystem& files, const platform::PString& path) {
  const std::string_view full = path.view();
  // Starting at 3 skips the root "C:\", and each round takes in one more component: for C:\a\b.pcx
  // first C:\a, then the whole path. A directory must match exactly before anything below it is
  // looked at.
  for (std::size_t end = full.find('\\', 3);; end = full.find('\\', end + 1)) {
    const std::string_view prefix = full.substr(0, end);
    const std::string_view name = prefix.substr(prefix.rfind('\\') + 1);
    // FindFirst would read * or ? as a pattern and match unrelated names, so such a component ends
    // the search without a result.
    if (name.empty() || name.find_first_of("*?") != std::string_view::npos) return {};
    // All matches are read, because an exact one outweighs any variant: where Bild.pcx and
    // bild.pcx both exist, the target bild.pcx is accepted.
    bool exact = false;
    std::string other;
    platform::SearchRec rec;
    for (int r = files.FindFirst(prefix, platform::attr::kAnyFile, rec); r == 0;
         r = files.FindNext(rec)) {
      if (rec.Name.view() == name) {
        exact = true;
      } else if (other.empty()) {
        other = Utf8(rec.Name.view());
      }
    }
    files.FindClose(rec);
    if (!exact && !other.empty()) return other;
    if (!exact) return {};  // nothing of that name: the rest is new
    // The whole path has matched. Returning here also keeps the loop step from computing npos + 1,
    // which is 0 and would start the search again.
    if (end == std::string_view::npos) return {};
  }
}

// The host path of a full DOS path whose names are all exact ("C:\\A\\b" is /A/b).
std::string HostPath(const platform::PString& dosPath) {
  // Drops the drive, so the path must begin with a letter and a colon. Slashes can be replaced
  // after the conversion, as no byte of a multibyte UTF-8 character equals a backslash.
  std::string host = Utf8(dosPath.view().substr(2));
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

// Ends the signal's claim on the temporary file on every way out.
struct TemporaryGuard {
  TemporaryGuard() = default;
  // A copy would end the claim with its own destructor, while the original still counts on it.
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;
  ~TemporaryGuard() { platform::terminal::GuardTemporary({}); }
};

// A name beside the target that nothing has yet.
bool TemporaryBeside(platform::FileSystem& files, const platform::PString& target,
                     platform::PString& temp) {
  std::random_device seed;
  std::mt19937 pick(seed());
  // The suffix is always 8 characters long, as in BILD.PCX.tmp0A3F, and follows the full target
  // path, so the file lands in the target's directory. After 100 names already in use the search
  // gives up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".tmp%04X", static_cast<unsigned>(pick() & 0xFFFF));
    if (target.size() + std::string_view(suffix).size() > platform::PString::kCapacity)
      return false;
    temp = target + suffix;
    if (!platform::EntryExists(files, temp, platform::attr::kAnyFile)) return true;
  }
  return false;
}

int Generate(platform::terminal::HeadlessSession& session, const Options& o) {
  platform::Machine& m = session.machine;
  platform::PString depth, pattern, output;
  // dos is a reference, so HostToDos can fill the three locals although the loop sees a const
  // pair.
  for (const auto& [host, dos] : {std::pair<const std::string&, platform::PString&>{o.depth, depth},
                                  {o.pattern, pattern},
                                  {o.output, output}}) {
    if (!m.files.HostToDos(host, dos)) {
      Error("Der Pfad " + host + " lässt sich nicht in Codepage 437 darstellen!");
      return kFailed;
    }
  }
  const std::initializer_list<std::pair<std::string, std::string>> names = {
      {Utf8(depth), o.depth}, {Utf8(pattern), o.pattern}, {Utf8(output), o.output}};

  Program program(m);
  engine::Engine& e = program.engine;
  program.settings.OutputMedium = kMediumFile;
  program.settings.InvertDepth = o.invert;
  program.settings.DepthPath = depth;
  program.settings.PatternPath = pattern;

  // The inputs are checked before any file is created, so a refusal leaves nothing to remove.
  const platform::PString refusal = engine::CheckInputs(e, depth, pattern, true);
  if (!refusal.empty()) {
    Error(InUsersTerms(refusal, names));
    return kFailed;
  }

  const std::string cannotCreate = "Datei " + o.output + " kann nicht angelegt werden!";
  const std::string writeFailed = "Fehler beim Schreiben von " + o.output + "!";
  // Has to come before HostPath below, which relies on every existing component being written in
  // its exact case.
  const std::string other = CaseVariant(m.files, output);
  if (!other.empty()) {
    Error("Datei " + o.output + " kann nicht angelegt werden: dort gibt es schon " + other + "!");
    return kFailed;
  }
  platform::PString temp;
  if (!TemporaryBeside(m.files, output, temp)) {
    Error(cannotCreate);
    return kFailed;
  }

  // From here on every way out passes CloseInputs.
  engine::ReadInputHeaders(e);
  // Guarded from before it exists until it has taken the target's place, so that no
  // signal finds it unguarded (the name is new: nothing else can be removed in its place).
  platform::terminal::GuardTemporary(HostPath(temp));
  const TemporaryGuard guard;
  if (engine::WritePcxHeaderTo(e, temp) != 0) {
    engine::CloseInputs(e);
    Error(cannotCreate);
    return kFailed;
  }

  ProgressBar progress(session.errorIsTerminal);
  const int height = e.DepthInfo.Height;
  for (int row = 0; row < height; ++row) {
    // The row number reaches the engine through CurrentRow and not as an argument, so it is set
    // before ComputeRow.
    e.CurrentRow = static_cast<std::uint16_t>(row);
    engine::ComputeRow(e);
    if (engine::WritePcxRow(e) != 0) {
      progress.End();
      engine::CloseInputs(e);
      e.PcxOutput.Discard();
      m.files.GuardIncomplete({});
      Error(writeFailed);
      return kFailed;
    }
    progress.Show(row + 1, height);
  }
  progress.End();
  engine::CloseInputs(e);
  if (engine::WritePcxTrailer(e) != 0) {  // it removes the incomplete file itself
    Error(writeFailed);
    return kFailed;
  }

  // Complete: the picture takes the target's place.
  m.files.GuardIncomplete(temp);
  // If the replacement fails, the finished temporary file is erased to keep it from staying beside
  // the target. Both ways out then clear GuardIncomplete.
  if (m.files.Replace(temp, output) != 0) {
    m.files.Erase(temp);
    m.files.GuardIncomplete({});
    Error(cannotCreate);
    return kFailed;
  }
  m.files.GuardIncomplete({});
  return kDone;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  // Help and version count only as the sole argument: "--help --invert" goes on to Parse, which
  // refuses --help as unknown.
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage.data(), stdout);
    return kDone;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::fputs("ORBEL-3D Version 1.0\n", stdout);
    return kDone;
  }
  Options options;
  if (const std::string why = Parse(argc, argv, options); !why.empty()) {
    Error(why);
    std::fputs(kUsage.data(), stderr);
    return kBadUsage;
  }
  // The callback borrows options from this frame, so it may run only before RunHeadless returns.
  return platform::terminal::RunHeadless([&options](platform::terminal::HeadlessSession& session) {
    return Generate(session, options);
  });
}

}  // namespace shell
