#include "shell/file_choice.h"

namespace shell {

// Placeholders until the file choice lands with its own change.
void ChooseDepthFile(Program&) {}
void ChoosePatternFile(Program&) {}

}  // namespace shell
