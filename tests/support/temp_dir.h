// A fresh temporary directory that becomes the working directory for one test.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testsupport {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orbel-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();  // no directory to work in
    path_ = tmpl;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Creates directories below the temporary directory.
  void MakeDirs(const std::string& relative) const {
    std::filesystem::create_directories(path_ / relative);
  }
  void WriteFile(const std::string& relative, const std::string& bytes) const {
    std::ofstream(path_ / relative, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path old_;
};

}  // namespace testsupport
