// A one-line text field edited in the screen cells.
#pragma once

#include <cstdint>

#include "platform/pstring.h"
#include "textui/textscreen.h"

namespace textui {

// Returns 13 (Return: text taken) or 27 (Esc: text unchanged).
std::uint8_t EditLine(TextScreen& screen, int column, int row, int width, PString& text);
PString UpperCaseString(const PString& text);
// True for an extended key (key is then its scan code).
bool ReadExtendedKey(TextScreen& screen, std::uint8_t& key);

}  // namespace textui
