/*
 * Works out how many CPU cores the process may use: the count in its affinity mask, lowered to the
 * tightest CPU quota of its cgroups and never below 1. The mount table and the cgroup membership
 * are parsed into chains of directories, whose quota files are then read through a callback and
 * turned into whole cores. Throughout the quota functions 0 means no limit, so a minimum must
 * leave it out. The parsing helpers pass views into the caller's text, and only the finished
 * directories are strings of their own.
 */
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cores.h"
#include "platform/posix/cpu_quota.h"

namespace platform {

namespace posix {

namespace {

// A whole number that is all of `text` but for surrounding blanks and line ends.
std::optional<long long> Number(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  long long value = 0;
  // from_chars skips no blanks, hence the trimming above. It accepts a minus sign, so "-1" arrives
  // as a number; a number too large for long long is an error, and the test of `end` refuses
  // leftovers such as "12a".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Rounds up, so a part of a core counts as one: 150000 of 100000 gives 249999 / 100000 = 2, and
// 50000 of 100000 gives 1 rather than the 0 that would mean no limit. A quota of -1 ends as 0
// here, and a period of 0 never reaches the division.
unsigned QuotaCores(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  const long long cores = (quota + period - 1) / period;
  // The cap keeps the cast to unsigned from cutting off high bits.
  return static_cast<unsigned>(std::min<long long>(cores, 1 << 20));
}

// Empty parts are kept, so field positions stay right: "4::/a" split at ':' gives "4", "" and
// "/a". An empty text gives one empty part. The parts point into `text` and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines = Split(text, '\n');
  std::erase_if(lines, [](std::string_view line) { return line.empty(); });
  return lines;
}

// mountinfo writes a blank, a tab, a line end and a backslash as \ and three octal digits.
std::string Unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at, char high) {
      return at < field.size() && field[at] >= '0' && field[at] <= high;
    };
    // The first digit stops at 3 so that the value fits a byte (\377 is 255). "\040" gives 0 * 64
    // + 4 * 8 + 0 = 32, a blank. A backslash without three such digits is copied as it stands.
    if (field[i] == '\\' && octal(i + 1, '3') && octal(i + 2, '7') && octal(i + 3, '7')) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Compares whole items, so "cpu" is found in "cpu,cpuacct" but not in "cpuset".
bool Lists(std::string_view commaList, std::string_view item) {
  for (const std::string_view part : Split(commaList, ','))
    if (part == item) return true;
  return false;
}

// `root` is the directory within the hierarchy that appears at `point` in the file system.
struct Mount {
  std::string root, point;
};

// The cgroup's directory below the mount, and every one above it up to the mount point.
std::vector<std::string> Directories(const Mount& mount, std::string_view path) {
  std::string_view below = path;
  if (mount.root != "/") {
    // Mounted from within the hierarchy (a container without its own cgroup namespace):
    // the path is the mount's root or below it, else the mount is all that can be seen.
    const std::string_view root = mount.root;
    // The test for '/' keeps a root of "/a" from matching the path "/ab". With root "/a", the path
    // "/a/b" leaves "/b" to look for below the mount point.
    if (below.starts_with(root) && (below.size() == root.size() || below[root.size()] == '/'))
      below.remove_prefix(root.size());
    else
      below = {};
  }
  // A cgroup outside the namespace's root ("/../..") lies beyond the mount as well.
  if (below.find("/..") != std::string_view::npos) below = {};
  std::string dir = mount.point;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Built from the mount point downwards and returned in reverse: the point "/sys/fs/cgroup" with
  // "/a/b" below it gives "/sys/fs/cgroup/a/b", "/sys/fs/cgroup/a", "/sys/fs/cgroup".
  std::vector<std::string> chain = {dir};
  for (const std::string_view part : Split(below, '/')) {
    if (part.empty()) continue;
    dir += '/';
    dir += part;
    chain.push_back(dir);
  }
  return {chain.rbegin(), chain.rend()};
}

}  // namespace

unsigned CpuMaxCores(std::string_view cpuMax) {
  while (!cpuMax.empty() && cpuMax.back() == '\n') cpuMax.remove_suffix(1);
  const std::size_t blank = cpuMax.find(' ');
  if (blank == std::string_view::npos) return 0;
  const std::optional<long long> period = Number(cpuMax.substr(blank + 1));
  if (!period) return 0;
  const std::string_view quota = cpuMax.substr(0, blank);
  if (quota == "max") return 0;
  const std::optional<long long> q = Number(quota);
  return q ? QuotaCores(*q, *period) : 0;
}

// Both files may end in a line end, which Number trims; "-1" parses and becomes 0 in QuotaCores.
unsigned CfsQuotaCores(std::string_view quota, std::string_view period) {
  const std::optional<long long> q = Number(quota), p = Number(period);
  return q && p ? QuotaCores(*q, *p) : 0;
}

// The mounts are gathered first, because a membership path means nothing until it is placed below
// one. The first fitting mount of each kind is kept. Both chains can be filled where v1 and v2 are
// mounted side by side.
CpuCgroups FindCpuCgroups(std::string_view procCgroup, std::string_view mountInfo) {
  std::optional<Mount> v2, v1;
  for (const std::string_view line : Lines(mountInfo)) {
    // id parent major:minor root mount-point options [optional fields] - type source super
    const std::size_t dash = line.find(" - ");
    // The optional fields vary in number, so the fields before the dash are counted from the
    // line's start and those after it from the dash.
    if (dash == std::string_view::npos) continue;
    const std::vector<std::string_view> before = Split(line.substr(0, dash), ' ');
    const std::vector<std::string_view> after = Split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    const Mount mount{Unescaped(before[3]), Unescaped(before[4])};
    if (after[0] == "cgroup2" && !v2) v2 = mount;
    if (after[0] == "cgroup" && Lists(after[2], "cpu") && !v1) v1 = mount;
  }
  CpuCgroups found;
  for (const std::string_view line : Lines(procCgroup)) {
    // hierarchy-id:controllers:path; cgroup v2 is 0 with no controllers
    const std::size_t first = line.find(':');
    // Without a first colon, npos + 1 wraps to 0 and this search finds nothing either, so one test
    // can cover both.
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (id == "0" && controllers.empty() && v2) found.v2 = Directories(*v2, path);
    if (Lists(controllers, "cpu") && v1) found.v1 = Directories(*v1, path);
  }
  return found;
}

// A cgroup is also bound by the limits of those above it, so the whole chain counts: results of 0,
// 4 and 2 cores give 2.
unsigned CgroupCores(const CpuCgroups& cgroups, const ReadFile& read) {
  unsigned least = 0;
  const auto take = [&least](unsigned cores) {
    if (cores > 0 && (least == 0 || cores < least)) least = cores;
  };
  for (const std::string& dir : cgroups.v2)
    if (const auto cpuMax = read(dir + "/cpu.max")) take(CpuMaxCores(*cpuMax));
  for (const std::string& dir : cgroups.v1) {
    const auto quota = read(dir + "/cpu.cfs_quota_us");
    const auto period = read(dir + "/cpu.cfs_period_us");
    if (quota && period) take(CfsQuotaCores(*quota, *period));
  }
  return least;
}

namespace {

// Reads to the end of the stream instead of asking for a size, since files in /proc report 0.
std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The CPUs of the affinity mask; the mask grows until it holds every CPU the kernel has.
unsigned AffinityCores() {
  // EINVAL means the mask is smaller than the kernel's, so it is doubled and tried again; another
  // error goes straight to the count of CPUs online.
  for (std::size_t sets = 1; sets <= 1024; sets *= 2) {
    std::vector<cpu_set_t> mask(sets);
    const std::size_t size = sets * sizeof(cpu_set_t);
    if (sched_getaffinity(0, size, mask.data()) == 0)
      return static_cast<unsigned>(CPU_COUNT_S(size, mask.data()));
    if (errno != EINVAL) break;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace

}  // namespace posix

// Unreadable /proc files count as empty text, which yields no directories and so no quota. An
// affinity of 8 with a quota of 2 gives 2; with a quota of 0 it stays 8.
unsigned UsableCores() {
  const unsigned affinity = posix::AffinityCores();
  const posix::CpuCgroups cgroups =
      posix::FindCpuCgroups(posix::ReadWhole("/proc/self/cgroup").value_or(""),
                            posix::ReadWhole("/proc/self/mountinfo").value_or(""));
  const unsigned quota = posix::CgroupCores(cgroups, posix::ReadWhole);
  const unsigned cores = quota > 0 ? std::min(affinity, quota) : affinity;
  return std::max(cores, 1u);
}

}  // namespace platform
