#include "engine/generation.h"

namespace engine {

// Placeholder until the run lands with its own change.
void GenerationRun(Engine&) {}
void ShowProgressBox(Engine&) {}

}  // namespace engine
