// Why a call on a host file failed, in the user's words: every reason text the command line
// gives for an errno is here.
#pragma once

#include <string>

namespace platform::posix {

// What was to be done with the file: a missing name means another thing when reading (the
// file is not there) than when making (a folder on the way is not there).
enum class Access { kRead, kMake };

// A short German reason for an errno, e.g. "keine Berechtigung", to follow a colon.
std::string Reason(int error, Access access = Access::kMake);

}  // namespace platform::posix
