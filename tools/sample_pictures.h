// The sample pictures: patterns for MUSTER and depth images for TIEFE.
#pragma once

#include <string_view>

#include "tools/pcx_picture.h"

namespace samples {

struct SampleFile {
  std::string_view directory;  // "MUSTER" or "TIEFE"
  std::string_view name;       // upper case 8.3
  Picture (*make)();
};

Picture MakeMuster();    // 112x112, 256 colours
Picture MakeMuster16();  // 96x96, 16 colours in 4 planes
Picture MakeMusterSw();  // 100x100, black and white
Picture MakeTiefe();     // 640x480, sphere, ring and raised "3D"
Picture MakeTiefeSw();   // 640x480, 1 bit: disc and square frame
Picture MakeVerlauf();   // 640x480, smooth diagonal ramp

inline constexpr SampleFile kSampleFiles[] = {
    {"MUSTER", "MUSTER.PCX", &MakeMuster},     {"MUSTER", "MUSTER16.PCX", &MakeMuster16},
    {"MUSTER", "MUSTERSW.PCX", &MakeMusterSw}, {"TIEFE", "TIEFE.PCX", &MakeTiefe},
    {"TIEFE", "TIEFESW.PCX", &MakeTiefeSw},    {"TIEFE", "VERLAUF.PCX", &MakeVerlauf},
};

}  // namespace samples
