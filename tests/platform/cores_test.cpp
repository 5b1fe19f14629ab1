// The cores the program may use: the CPU quota of its cgroup (v1 and v2, its own and those
// above it), found from the files' contents, and the affinity mask it runs under.
#include "platform/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <map>
#include <string>
#include <vector>

#include "platform/posix/cpu_quota.h"

namespace {

using platform::posix::CpuCgroups;

// A case is either v2 or v1: a non-empty cpuMax goes to CpuMaxCores, otherwise quota and period go
// to CfsQuotaCores.
struct QuotaCase {
  const char* what;
  std::string cpuMax;         // cgroup v2; empty: the v1 pair
  std::string quota, period;  // cgroup v1
  unsigned cores;             // 0: no limit
};

// GoogleTest finds this overload by argument type and prints the case's name in messages instead
// of its raw bytes.
void PrintTo(const QuotaCase& c, std::ostream* os) {
  *os << c.what;
}

class CpuQuotas : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(CpuQuotas, AreCoresRoundedUp) {
  const QuotaCase& c = GetParam();
  const unsigned cores = c.cpuMax.empty() ? platform::posix::CfsQuotaCores(c.quota, c.period)
                                          : platform::posix::CpuMaxCores(c.cpuMax);
  EXPECT_EQ(cores, c.cores) << c.what;
}

// The quota is divided by the period and rounded up: 150000 / 100000 gives 2, and 300001 / 100000
// gives 4. Rounding up also keeps a tenth of a core at 1, since 0 stands for no limit. Text that
// cannot be parsed, a missing period and a period of 0 all count as no limit.
INSTANTIATE_TEST_SUITE_P(
    Cgroup, CpuQuotas,
    ::testing::Values(QuotaCase{"v2 without limit", "max 100000\n", "", "", 0},
                      QuotaCase{"v2 one and a half", "150000 100000\n", "", "", 2},
                      QuotaCase{"v2 exactly two", "200000 100000\n", "", "", 2},
                      QuotaCase{"v2 a tenth", "10000 100000\n", "", "", 1},
                      QuotaCase{"v2 another period", "250000 50000", "", "", 5},
                      QuotaCase{"v2 without period", "max\n", "", "", 0},
                      QuotaCase{"v2 not numbers", "lots 100000\n", "", "", 0},
                      QuotaCase{"v2 a period of 0", "100000 0\n", "", "", 0},
                      QuotaCase{"v1 without limit", "", "-1\n", "100000\n", 0},
                      QuotaCase{"v1 three and a bit", "", "300001\n", "100000\n", 4},
                      QuotaCase{"v1 exactly one", "", "100000\n", "100000\n", 1},
                      QuotaCase{"v1 unreadable", "", "", "100000\n", 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// cgroup and mountInfo hold text in the form of the kernel's lists of a process's cgroups and
// mounts. In expected, the v2 directories come first and the v1 directories second.
struct CgroupCase {
  const char* what;
  std::string cgroup, mountInfo;
  CpuCgroups expected;
};

void PrintTo(const CgroupCase& c, std::ostream* os) {
  *os << c.what;
}

class CgroupLayouts : public ::testing::TestWithParam<CgroupCase> {};

// The order matters in the comparison: each list starts with the own cgroup and climbs to the
// mount point.
TEST_P(CgroupLayouts, GiveTheOwnCgroupAndThoseAboveIt) {
  const CgroupCase& c = GetParam();
  EXPECT_EQ(platform::posix::FindCpuCgroups(c.cgroup, c.mountInfo), c.expected) << c.what;
}

const std::string kV2Mount =
    "25 30 0:23 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
// Mounts that must not be picked: an ordinary file system, and a v1 hierarchy with cpuacct but no
// cpu controller.
const std::string kOtherMounts =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "31 25 0:26 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n";

// A directory is the mount point plus the cgroup's path below the mount's root. With root
// /docker/abc and path /docker/abc nothing remains, so only the mount point is listed; with root /
// the path /batch/job gives three directories, down to the mount point itself. A path that climbs
// out with ".." also yields the mount point alone. The mount list writes a blank as \040, which
// has to be decoded before the path is of use.
INSTANTIATE_TEST_SUITE_P(
    Cgroup, CgroupLayouts,
    ::testing::Values(
        CgroupCase{"v2 on a host",
                   "0::/user.slice/user-1000.slice/session-2.scope\n",
                   kOtherMounts + kV2Mount,
                   {{"/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope",
                     "/sys/fs/cgroup/user.slice/user-1000.slice", "/sys/fs/cgroup/user.slice",
                     "/sys/fs/cgroup"},
                    {}}},
        CgroupCase{"v2 in a container with its own namespace",
                   "0::/\n",
                   kV2Mount,
                   {{"/sys/fs/cgroup"}, {}}},
        CgroupCase{"v2 outside the namespace's root",
                   "0::/../../user.slice\n",
                   kV2Mount,
                   {{"/sys/fs/cgroup"}, {}}},
        CgroupCase{"v1 in a container: the mount's root is its cgroup",
                   "12:pids:/docker/abc\n4:cpu,cpuacct:/docker/abc\n",
                   "40 35 0:35 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro,nosuid - cgroup cgroup "
                   "rw,cpu,cpuacct\n",
                   {{}, {"/sys/fs/cgroup/cpu,cpuacct"}}},
        CgroupCase{
            "v1 and v2 side by side, cpuacct alone no cpu controller",
            "2:cpuacct:/\n1:cpu:/batch/job\n0::/batch\n",
            kOtherMounts + "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
                           "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n",
            {{"/sys/fs/cgroup/unified/batch", "/sys/fs/cgroup/unified"},
             {"/sys/fs/cgroup/cpu/batch/job", "/sys/fs/cgroup/cpu/batch", "/sys/fs/cgroup/cpu"}}},
        CgroupCase{"a mount point with a blank, escaped",
                   "0::/a\n",
                   "25 30 0:23 / /mnt/cgroup\\040two rw - cgroup2 cgroup2 rw\n",
                   {{"/mnt/cgroup two/a", "/mnt/cgroup two"}, {}}},
        CgroupCase{"no cgroups mounted", "0::/user.slice\n", kOtherMounts, {{}, {}}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The lowest limit anywhere from the own cgroup up, v1 and v2 together.
TEST(CgroupCores, AreTheLowestLimitOfTheCgroupAndThoseAboveIt) {
  struct Case {
    const char* what;
    // Maps a path to its contents and takes the place of the file system, so the cases do not
    // depend on the machine the test runs on.
    std::map<std::string, std::string> files;
    unsigned cores;
  };
  const CpuCgroups cgroups{{"/cg/a/b", "/cg/a", "/cg"}, {"/v1/x", "/v1"}};
  // Many cases leave out files on purpose: a directory without a limit file sets no limit, and the
  // search goes on to the others. In "v1 lower than v2" the v2 root allows 4 cores and /v1/x
  // allows 1, so the result is 1.
  const std::vector<Case> cases = {
      {"no limit anywhere",
       {{"/cg/a/b/cpu.max", "max 100000\n"}, {"/cg/a/cpu.max", "max 100000\n"}},
       0},
      {"a limit above the own cgroup",
       {{"/cg/a/b/cpu.max", "max 100000\n"}, {"/cg/a/cpu.max", "200000 100000\n"}},
       2},
      {"the own cgroup lower than the one above",
       {{"/cg/a/b/cpu.max", "300000 100000\n"}, {"/cg/a/cpu.max", "800000 100000\n"}},
       3},
      {"v1 alone",
       {{"/v1/cpu.cfs_quota_us", "150000\n"}, {"/v1/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1 lower than v2",
       {{"/cg/cpu.max", "400000 100000\n"},
        {"/v1/x/cpu.cfs_quota_us", "100000\n"},
        {"/v1/x/cpu.cfs_period_us", "100000\n"}},
       1},
      {"a v1 quota without its period", {{"/v1/x/cpu.cfs_quota_us", "100000\n"}}, 0},
      {"no files at all", {}, 0},
  };
  for (const Case& c : cases) {
    const auto read = [&c](const std::string& path) -> std::optional<std::string> {
      const auto it = c.files.find(path);
      // An absent path gives nullopt, which differs from a file that exists but is empty.
      if (it == c.files.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(platform::posix::CgroupCores(cgroups, read), c.cores) << c.what;
  }
}

// The count follows the affinity mask of the thread that asks; the mask is put back.
TEST(UsableCores, FollowTheAffinityMask) {
  cpu_set_t original;
  CPU_ZERO(&original);
  // Process id 0 means the calling thread, so only this thread's mask is read and changed. The
  // mask is kept to be put back later.
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &original)) cpus.push_back(cpu);
  ASSERT_FALSE(cpus.empty());
  const unsigned unrestricted = platform::UsableCores();
  EXPECT_GE(unrestricted, 1u);
  // May be lower than the number of CPUs in the mask when a cgroup quota applies, hence a range
  // and not an exact value.
  EXPECT_LE(unrestricted, cpus.size());

  for (const std::size_t allowed : {std::size_t{1}, std::size_t{2}}) {
    // On a machine with one usable CPU the case of two cannot be set up and is passed over.
    if (allowed > cpus.size()) continue;
    SCOPED_TRACE(allowed);
    cpu_set_t restricted;
    CPU_ZERO(&restricted);
    // Picks from the end of the list of permitted CPUs: with CPUs 0 to 3 and two allowed, it sets
    // 3 and 2. Numbers from the original mask are used because it need not start at 0 or be
    // without gaps.
    for (std::size_t i = 0; i < allowed; ++i) CPU_SET(cpus[cpus.size() - 1 - i], &restricted);
    ASSERT_EQ(sched_setaffinity(0, sizeof restricted, &restricted), 0);
    const unsigned cores = platform::UsableCores();
    // Put back before the result is checked, so that a failed expectation cannot leave later tests
    // on the narrow mask.
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    // A quota can only lower the count, and where two are allowed the quota allowed the
    // unrestricted count too.
    EXPECT_EQ(cores, std::min<unsigned>(static_cast<unsigned>(allowed), unrestricted));
  }
}

}  // namespace
