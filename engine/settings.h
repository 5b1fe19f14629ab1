// The settings of one program run, with their built-in defaults.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

namespace engine {

using platform::operator""_cp;
using platform::PString;

struct Settings {
  PString DepthName = "TIEFE.PCX"_cp;
  PString DepthPath = "TIEFE\\TIEFE.PCX"_cp;
  bool InvertDepth = false;
  PString InvertText = "normal"_cp;
  PString OutputName = "ORBEL"_cp;
  PString OutputMediumText = "Monitor"_cp;
  std::int16_t OutputMedium = 1;  // 0 PCX file, 1 monitor
  PString PatternPath = "MUSTER\\MUSTER.PCX"_cp;
  PString PatternName = "MUSTER.PCX"_cp;
  bool OverwriteConfirmed = false;
};

inline constexpr std::int16_t kMediumFile = 0;
inline constexpr std::int16_t kMediumMonitor = 1;

}  // namespace engine
