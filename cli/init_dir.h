// orbel3d --init: a working directory with the three folders the program needs and the
// sample pictures in MUSTER and TIEFE.
#pragma once

#include <string>
#include <vector>

namespace cli {

// Where the sample pictures may be, best first: beside the program in a build tree
// (<programDir>/samples), the share directory beside an installed program
// (<programDir>/../share/orbel3d, wherever the package put it), and the one it was built
// for.
std::vector<std::string> SampleDirectories(const std::string& programDir);

// Prepares dir (empty: the current directory): creates it where missing, MUSTER, TIEFE
// and ORBEL in it (an existing one in any case counts), and copies the samples into
// MUSTER and TIEFE where no file of that name exists. Never writes over anything;
// something in the way stops it before anything is made. Messages go to stderr
// ("orbel3d: ..."), one line of what was done to stdout. Returns 0 done, 1 failed.
int InitWorkingDirectory(const std::string& dir);

// The same with the sample directories to look in.
int InitWorkingDirectory(const std::string& dir, const std::vector<std::string>& sampleDirs);

}  // namespace cli
