// Browsing directories and drives in a framed window to choose one file.
#pragma once

#include "platform/pstring.h"
#include "textui/textscreen.h"

namespace textui {

// Returns the chosen file's full path with drive letter, or the empty string.
PString SelectFile(TextScreen& screen, const PString& mask, const PString& startDirectory,
                   PString& name);

}  // namespace textui
