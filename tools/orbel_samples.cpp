// Writes the sample pictures into <directory>/MUSTER and <directory>/TIEFE.
// The same pictures, byte for byte, on every run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "tools/pcx_picture.h"
#include "tools/sample_pictures.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Aufruf: %s VERZEICHNIS\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  for (const samples::SampleFile& file : samples::kSampleFiles) {
    const std::filesystem::path dir = root / std::string(file.directory);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      std::fprintf(stderr, "%s: %s\n", dir.c_str(), ec.message().c_str());
      return 1;
    }
    const std::filesystem::path path = dir / std::string(file.name);
    // Written under a temporary name first, so an interrupted build leaves no half file.
    std::filesystem::path temp = path;
    temp += ".tmp";
    if (!WriteFile(temp, samples::EncodePcx(file.make()))) {
      std::fprintf(stderr, "%s: kann nicht geschrieben werden\n", temp.c_str());
      std::filesystem::remove(temp, ec);
      return 1;
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), ec.message().c_str());
      std::filesystem::remove(temp, ec);
      return 1;
    }
  }
  return 0;
}
