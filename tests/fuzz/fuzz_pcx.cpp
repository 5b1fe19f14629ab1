// Arbitrary bytes as the depth image or the pattern: the input checks, the header and
// every scanline must never crash, read or write out of bounds, or hang. Files the
// checks accept go through whole rows, synthesis included.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/input_check.h"
#include "engine/pcx_reader.h"
#include "engine/rows.h"
#include "engine/synthesis.h"
#include "platform/virtual/virtual_machine.h"
#include "textui/textscreen.h"

namespace {

struct World {
  World() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orbel-fuzz-XXXXXX").string();
    // Absolute paths: libFuzzer's own paths stay relative to the working directory.
    dir = mkdtemp(tmpl.data());
    std::filesystem::create_directories(dir / "MUSTER");
    std::filesystem::create_directories(dir / "TIEFE");
    vm.files.HostToDos(dir.string(), dosDir);
    // A valid 8x2 pattern and depth image with a palette, for the side not fuzzed.
    std::string good(128, '\0');
    good[0] = 10;
    good[1] = 5;
    good[2] = 1;
    good[3] = 8;
    good[8] = 7;
    good[10] = 1;
    good[65] = 1;
    good[66] = 8;
    for (int row = 0; row < 2; ++row)
      for (int x = 0; x < 8; ++x) good += static_cast<char>(x * 20 + row);
    good += '\x0C';
    for (int k = 0; k < 768; ++k) good += static_cast<char>(k % 256);
    Write("MUSTER/GOOD.PCX", good);
    Write("TIEFE/GOOD.PCX", good);
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void Write(const std::string& relative, const std::string& bytes) const {
    std::ofstream(dir / relative, std::ios::binary | std::ios::trunc) << bytes;
  }
  platform::PString Dos(std::string_view relative) const { return dosDir + "\\" + relative; }

  std::filesystem::path dir;
  platform::PString dosDir;
  platform::virt::VirtualMachine vm;
  textui::TextScreen text{vm.machine};
  engine::Settings settings;
  std::uint8_t lastKey = 0;
  engine::Engine e{vm.machine, text, settings, lastKey};
};

World& TheWorld() {
  static World world;  // lives for the whole fuzzing process
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = TheWorld();
  engine::Engine& e = w.e;
  // The first byte chooses the role of the rest: depth image or pattern, file or monitor.
  const std::uint8_t choice = size > 0 ? data[0] : 0;
  const bool fuzzDepth = (choice & 1) != 0;
  const bool fileMode = (choice & 2) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                          size > 0 ? size - 1 : 0);
  w.Write(fuzzDepth ? "TIEFE/FUZZ.PCX" : "MUSTER/FUZZ.PCX", bytes);
  const platform::PString depthPath = w.Dos(fuzzDepth ? "TIEFE\\FUZZ.PCX" : "TIEFE\\GOOD.PCX");
  const platform::PString patternPath = w.Dos(fuzzDepth ? "MUSTER\\GOOD.PCX" : "MUSTER\\FUZZ.PCX");
  e.settings.InvertDepth = (choice & 4) != 0;

  const bool accepted = engine::CheckInputs(e, depthPath, patternPath, fileMode).empty();

  e.DepthFile.Assign(depthPath);
  engine::ReadPcxHeader(e, true, e.DepthFile);
  e.PatternFile.Assign(patternPath);
  engine::ReadPcxHeader(e, false, e.PatternFile);
  if (fileMode) e.DepthInfo.Width = static_cast<std::int16_t>(e.DepthInfo.Width & ~1);

  if (accepted) {
    const int rows = e.DepthInfo.Height < 300 ? e.DepthInfo.Height : 300;
    for (int r = 0; r < rows; ++r) {
      e.CurrentRow = static_cast<std::uint16_t>(r);
      engine::PrepareDepthRow(e);
      engine::PreparePatternRow(e);
      engine::SynthesizeRow(e);
    }
  } else {
    // The decoder alone, whatever the header claims.
    engine::InputFile& file = fuzzDepth ? e.DepthFile : e.PatternFile;
    for (int r = 0; r < 8; ++r) engine::DecodePcxLine(e, fuzzDepth, file);
  }
  e.DepthFile.Close();
  e.PatternFile.Close();
  return 0;
}
