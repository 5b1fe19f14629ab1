// How many cores the program may keep busy.
#pragma once

namespace platform {

// The cores this process may use, as nproc and container-aware runtimes count them: those
// of its CPU affinity mask, fewer where its cgroup's CPU quota (v2 cpu.max, v1
// cpu.cfs_quota_us over cpu.cfs_period_us, on its own cgroup or any above it) allows less
// (the quota rounded up). At least 1. Implemented in platform/posix/cores.cpp.
unsigned UsableCores();

}  // namespace platform
