// The title row shared by the main menu, the help screen and the output medium dialog.
#pragma once

#include "platform/pstring.h"

namespace shell {

using platform::operator""_cp;

inline constexpr platform::PString TitleBar =
    "   ORBEL-3D      Version 1.0                                                    "_cp;
static_assert(TitleBar.size() == 80);

}  // namespace shell
