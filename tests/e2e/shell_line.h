// The built program run through the shell, for tests that pipe and redirect: its exit code
// and what it said on standard error.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace e2e {

inline const std::string kBin = ORBEL_BINARY_DIR;
inline const std::string kDepth = kBin + "/samples/TIEFE/TIEFE.PCX";
inline const std::string kPattern = kBin + "/samples/MUSTER/MUSTER.PCX";

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Result {
  int code = -1;
  std::string err;
};

// orbel3d with the arguments (already quoted for the shell), around it what the shell
// line puts (a pipe, a redirection). Standard error is kept.
inline Result Orbel(const std::string& args, const std::string& before = "",
                    const std::string& after = " </dev/null") {
  namespace fs = std::filesystem;
  const std::string err = (fs::current_path() / "stderr.txt").string();
  const std::string line = before + "'" + kBin + "/orbel3d' " + args + after + " 2>'" + err + "'";
  const int status = std::system(line.c_str());
  Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(err)};
  fs::remove(err);
  return r;
}

}  // namespace e2e
