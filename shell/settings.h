// The settings of one program run. The engine reads them, so they live with it.
#pragma once

#include "engine/settings.h"

namespace shell {

using engine::kMediumFile;
using engine::kMediumMonitor;
using engine::Settings;
using platform::operator""_cp;
using platform::PString;

}  // namespace shell
