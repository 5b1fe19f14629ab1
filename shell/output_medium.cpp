#include "shell/output_medium.h"

namespace shell {

// Placeholder until the dialog lands with its own change.
void ChooseOutputMedium(Program&) {}

}  // namespace shell
