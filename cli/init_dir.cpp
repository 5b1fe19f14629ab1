/*
 * Prepares a working directory with its folders and sample pictures. It finds a directory of
 * samples, plans the whole job by looking at what exists, and then creates folders and copies
 * files according to that plan. Files already present are kept, so a repeated run fills in what is
 * absent. A closing line on standard output sums up what was made, copied and kept.
 */
#include "cli/init_dir.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "cli/run_files.h"
#include "platform/i18n.h"
#include "platform/posix/host_dirs.h"
#include "platform/posix/reasons.h"

namespace cli {

namespace {

namespace host = platform::posix;
using host::EntryKind;
using platform::TrNoop;
using platform::TrUtf8;

// The order matters: MakePlan takes the first two entries of the planned folders as the targets
// for the samples.
constexpr std::string_view kFolders[] = {"MUSTER", "TIEFE", "ORBEL"};
constexpr std::string_view kSampleFolders[] = {"MUSTER", "TIEFE"};

// Returns false so that a caller can report and give up in one statement.
bool Fail(const std::string& utf8) {
  Error(utf8);
  return false;
}

// An empty directory yields the bare name, and a slash already at the end is not doubled.
std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

// What a folder of the working directory will be.
struct Folder {
  // A view of a literal in kFolders, so it stays valid after the plan is gone.
  std::string_view name;
  std::string path;  // where it is or will be
  bool exists = false;
};

// What a sample becomes: copied to `to`, or kept where the directory has it already.
struct Copy {
  std::string from, to;
  bool kept = false;
};

// All that is to be done, settled before the first change to the disk; copies holds the kept files
// too, so that they can be counted.
struct Plan {
  bool makeDir = false;
  std::vector<Folder> folders;
  std::vector<Copy> copies;
};

// The first candidate that holds both sample folders.
std::string FindSamples(const std::vector<std::string>& candidates) {
  for (const std::string& dir : candidates) {
    bool both = true;
    for (const std::string_view sub : kSampleFolders)
      both = both && host::KindOf(Join(dir, sub)) == EntryKind::kDirectory;
    if (both) return dir;
  }
  // Empty when no candidate has both folders, which the caller reports with the list of places
  // searched.
  return {};
}

// Looks at everything before anything is made, so that something in the way leaves the
// directory as it was.
bool MakePlan(const std::string& dir, const std::string& samples, Plan& plan) {
  const EntryKind kind = host::KindOf(dir);
  if (kind != EntryKind::kNone && kind != EntryKind::kDirectory)
    return Fail(TrUtf8("%s ist kein Verzeichnis; nichts wurde angelegt.", dir));
  plan.makeDir = kind == EntryKind::kNone;
  for (const std::string_view name : kFolders) {
    Folder f{name, Join(dir, name)};
    // A directory still to be made cannot hold anything in the way, so the look-up is skipped.
    if (!plan.makeDir) {
      if (const std::string found = host::FindName(dir, name); !found.empty()) {
        // The name as found replaces the wanted one, so the samples go into the folder that is
        // really there.
        f.path = Join(dir, found);
        if (host::KindOf(f.path) != EntryKind::kDirectory)
          return Fail(
              TrUtf8("%s ist kein Verzeichnis und steht im Weg; nichts wurde angelegt.", f.path));
        f.exists = true;
      }
    }
    plan.folders.push_back(f);
  }
  for (const std::string_view sub : kSampleFolders) {
    const std::string from = Join(samples, sub);
    std::vector<std::string> names;
    if (!host::ListFiles(from, names))
      return Fail(TrUtf8("Verzeichnis %s kann nicht gelesen werden.", from));
    const Folder& target = sub == "MUSTER" ? plan.folders[0] : plan.folders[1];
    for (const std::string& name : names) {
      Copy c{Join(from, name), Join(target.path, name)};
      // Names are compared just in a folder that exists already; in a new one each sample is
      // planned as a copy.
      if (target.exists) {
        if (const std::string found = host::FindName(target.path, name); !found.empty()) {
          c.to = Join(target.path, found);
          if (host::KindOf(c.to) != EntryKind::kFile)
            return Fail(
                TrUtf8("%s ist keine Datei und steht im Weg; nichts wurde angelegt.", c.to));
          c.kept = true;
        }
      }
      plan.copies.push_back(c);
    }
  }
  return true;
}

// A name another program took meanwhile is no failure where it is of the right kind.
bool MakeFolder(const std::string& path) {
  const int error = host::MakeDirectory(path);
  if (error == 0 || (error == EEXIST && host::KindOf(path) == EntryKind::kDirectory)) return true;
  return Fail(
      TrUtf8("Verzeichnis %s kann nicht angelegt werden: %s.", {path, host::Reason(error)}));
}

std::string Listed(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined by the translated "und", the others by commas: three names read
    // "MUSTER, TIEFE und ORBEL", two read "MUSTER und TIEFE".
    if (i > 0) text += i + 1 == names.size() ? TrUtf8(" und ") : ", ";
    text += names[i];
  }
  return text;
}

// one and many are "%s" texts, looked up where they are given.
std::string Counted(std::size_t n, const char* one, const char* many) {
  return TrUtf8(n == 1 ? one : many, std::to_string(n));
}

}  // namespace

// The order is the order of preference: next to the program, then the data directory relative to
// it, then the full installed path, which is the one candidate left when the program's directory
// is unknown.
std::vector<std::string> SampleDirectories(const std::string& programDir) {
  std::vector<std::string> dirs;
  if (!programDir.empty()) {
    dirs.push_back(Join(programDir, "samples"));
    dirs.push_back(Join(programDir, "../" ORBEL_INSTALL_DATADIR "/orbel3d"));
  }
  dirs.push_back(ORBEL_INSTALL_FULL_DATADIR "/orbel3d");
  return dirs;
}

int InitWorkingDirectory(const std::string& dir) {
  return InitWorkingDirectory(dir, SampleDirectories(host::ProgramDirectory()));
}

// Carries out the plan in the order the disk demands: the directory, its folders, then the files
// in them. A failure stops the run at once, and what was made before it stays.
int InitWorkingDirectory(const std::string& dirArg, const std::vector<std::string>& sampleDirs) {
  const std::string dir = dirArg.empty() ? "." : dirArg;
  const std::string samples = FindSamples(sampleDirs);
  if (samples.empty()) {
    std::string where;
    for (const std::string& d : sampleDirs) where += (where.empty() ? "" : ", ") + d;
    Fail(TrUtf8("Die Beispielbilder sind nicht zu finden (gesucht in %s).", where));
    return kFailed;
  }
  Plan plan;
  if (!MakePlan(dir, samples, plan)) return kFailed;

  if (plan.makeDir && !MakeFolder(dir)) return kFailed;
  std::vector<std::string_view> made;
  for (const Folder& f : plan.folders) {
    if (f.exists) continue;
    if (!MakeFolder(f.path)) return kFailed;
    made.push_back(f.name);
  }
  std::size_t copied = 0, kept = 0;
  for (const Copy& c : plan.copies) {
    if (c.kept) {
      ++kept;
      continue;
    }
    bool readFailed = false;
    const int error = host::CopyToNewFile(c.from, c.to, readFailed);
    // The plan may be out of date by now. A file that appeared since then is left alone and
    // counted as kept; anything else of that name is an error.
    if (error == EEXIST && host::KindOf(c.to) == EntryKind::kFile) {
      ++kept;  // made meanwhile: it stays
    } else if (error != 0) {
      // The flag set by the copy tells which side failed, so the message names the source or the
      // target accordingly.
      Fail(readFailed
               ? TrUtf8("Datei %s kann nicht gelesen werden: %s.",
                        {c.from, host::Reason(error, host::Access::kRead)})
               : TrUtf8("Datei %s kann nicht angelegt werden: %s.", {c.to, host::Reason(error)}));
      return kFailed;
    } else {
      ++copied;
    }
  }

  const std::string what = dir == "." ? std::string(TrUtf8("Das aktuelle Verzeichnis"))
                                      : TrUtf8("Das Verzeichnis %s", dir);
  std::vector<std::string> parts;
  if (!made.empty()) parts.push_back(TrUtf8("%s angelegt", Listed(made)));
  if (copied > 0)
    parts.push_back(
        Counted(copied, TrNoop("%s Beispielbild kopiert"), TrNoop("%s Beispielbilder kopiert")));
  if (kept > 0)
    parts.push_back(Counted(kept, TrNoop("%s vorhandene Datei belassen"),
                            TrNoop("%s vorhandene Dateien belassen")));
  std::string line;
  if (made.empty() && copied == 0) {
    line = TrUtf8("%s ist schon vorbereitet", what);
    // With nothing made or copied, the kept files are the one part in the list, so back() is their
    // text.
    if (kept > 0) line += " (" + parts.back() + ")";
  } else {
    line = TrUtf8("%s ist vorbereitet: ", what);
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i > 0 ? ", " : "") + parts[i];
  }
  std::fputs((line + ".\n").c_str(), stdout);
  return kDone;
}

}  // namespace cli
