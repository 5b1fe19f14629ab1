// The CPU quota of the process's cgroup, read from the files' contents, so that every
// layout of cgroup v1 and v2 can be tried without one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

// The cores a cgroup v2 cpu.max ("max 100000", "150000 100000") allows, rounded up; 0 for
// no limit (also for contents that are none of these).
unsigned CpuMaxCores(std::string_view cpuMax);

// The same for cgroup v1's cpu.cfs_quota_us ("-1": no limit) and cpu.cfs_period_us.
unsigned CfsQuotaCores(std::string_view quota, std::string_view period);

// The directories of the process's own cgroup and of every one above it up to the
// mount's root, for cgroup v2 and for v1's cpu controller, from /proc/self/cgroup and
// /proc/self/mountinfo. The own cgroup first.
struct CpuCgroups {
  std::vector<std::string> v2, v1;

  bool operator==(const CpuCgroups&) const = default;
};
CpuCgroups FindCpuCgroups(std::string_view procCgroup, std::string_view mountInfo);

// The lowest quota of all those cgroups in cores, each file read through `read` (none where
// it is missing); 0 where none has a limit.
using ReadFile = std::function<std::optional<std::string>(const std::string& path)>;
unsigned CgroupCores(const CpuCgroups& cgroups, const ReadFile& read);

}  // namespace platform::posix
