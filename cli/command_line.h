// The program with arguments: one stereogram from host files, for scripts.
#pragma once

namespace cli {

// orbel3d --depth FILE --pattern FILE --output FILE [--invert] | --help | --version.
// Returns the exit code: 0 done, 1 an input refused or the output failed, 2 bad usage.
int RunCommandLine(int argc, char** argv);

}  // namespace cli
