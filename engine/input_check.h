// The checks both inputs pass before a run writes anything.
#pragma once

#include "engine/engine.h"
#include "platform/pstring.h"

namespace engine {

// Checks the pattern, then the depth image, then their widths together.
// Returns the empty string when both can be processed, else the message to show.
// fileMode: the output goes to a file (the depth image then needs a width of 2 or more).
platform::PString CheckInputs(Engine& e, const platform::PString& depthPath,
                              const platform::PString& patternPath, bool fileMode);

}  // namespace engine
