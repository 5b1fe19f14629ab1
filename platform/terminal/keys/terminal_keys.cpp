#include "platform/terminal/keys/terminal_keys.h"

#include <curses.h>

#include "platform/cp437.h"
#include "platform/screen.h"

namespace platform::terminal {

DosKey Code(std::uint8_t code) {
  return DosKey{1, {code, 0}, false};
}
DosKey Extended(std::uint8_t scan) {
  return DosKey{2, {key::kExtended, scan}, false};
}
DosKey Interrupt() {
  return DosKey{0, {}, true};
}

namespace {

DosKey Dropped() {
  return DosKey{};
}

// ESC [ n ~ as the VT220, xterm, rxvt and the Linux console send it.
DosKey TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return Extended(key::kHome);
    case 2:
      return Extended(key::kIns);
    case 3:
      return Extended(key::kDel);
    case 4:
    case 8:
      return Extended(key::kEnd);
    case 5:
      return Extended(key::kPgUp);
    case 6:
      return Extended(key::kPgDn);
    default:
      break;
  }
  if (n >= 11 && n <= 15) return Extended(static_cast<std::uint8_t>(key::kF1 + n - 11));
  if (n >= 17 && n <= 21) return Extended(static_cast<std::uint8_t>(key::kF1 + 5 + n - 17));
  return Dropped();
}

// The final letter of ESC [ x or ESC O x without parameters.
DosKey LetterKey(char c) {
  switch (c) {
    case 'A':
      return Extended(key::kUp);
    case 'B':
      return Extended(key::kDown);
    case 'C':
      return Extended(key::kRight);
    case 'D':
      return Extended(key::kLeft);
    case 'H':
      return Extended(key::kHome);
    case 'F':
      return Extended(key::kEnd);
    default:
      return Dropped();
  }
}

// Bytes after "ESC [": parameters, intermediates, one final byte.
std::size_t DecodeCsi(std::string_view bytes, bool final, DosKey& key) {
  std::size_t i = 2;
  if (i < bytes.size() && bytes[i] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (bytes.size() < 4) {
      key = Dropped();
      return final ? bytes.size() : 0;
    }
    const char c = bytes[3];
    key = (c >= 'A' && c <= 'E') ? Extended(static_cast<std::uint8_t>(key::kF1 + (c - 'A')))
                                 : Dropped();
    return 4;
  }
  int number = 0;
  bool plain = true;  // digits only: modifiers and private markers make a key unknown
  for (; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= '0' && b <= '9') {
      if (number < 1000) number = number * 10 + (b - '0');
    } else if (b >= 0x20 && b <= 0x3F) {
      plain = false;
    } else {
      break;
    }
  }
  if (i >= bytes.size()) {
    key = Dropped();
    return final ? bytes.size() : 0;
  }
  const auto last = static_cast<unsigned char>(bytes[i]);
  if (last < 0x40 || last > 0x7E) {  // not a sequence after all: drop what was read
    key = Dropped();
    return i;
  }
  if (!plain) {
    key = Dropped();
  } else if (last == '~') {
    key = TildeKey(number);
  } else if (i == 2) {
    key = LetterKey(static_cast<char>(last));
  } else {
    key = Dropped();
  }
  return i + 1;
}

// ESC O x: the application keypad mode's cursor keys, Home, End, F1..F4, Enter.
DosKey Ss3Key(char c) {
  if (c >= 'P' && c <= 'S') return Extended(static_cast<std::uint8_t>(key::kF1 + (c - 'P')));
  if (c == 'M') return Code(key::kReturn);
  return LetterKey(c);
}

std::size_t Utf8Length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray continuation byte or an invalid lead: taken alone and dropped
}

}  // namespace

DosKey CursesKey(int keycode) {
  if (keycode >= KEY_F(1) && keycode <= KEY_F(10))
    return Extended(static_cast<std::uint8_t>(key::kF1 + (keycode - KEY_F(1))));
  switch (keycode) {
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
      return Extended(key::kHome);
    case KEY_UP:
      return Extended(key::kUp);
    case KEY_PPAGE:
    case KEY_A3:
      return Extended(key::kPgUp);
    case KEY_LEFT:
      return Extended(key::kLeft);
    case KEY_RIGHT:
      return Extended(key::kRight);
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
      return Extended(key::kEnd);
    case KEY_DOWN:
      return Extended(key::kDown);
    case KEY_NPAGE:
    case KEY_C3:
      return Extended(key::kPgDn);
    case KEY_IC:
      return Extended(key::kIns);
    case KEY_DC:
      return Extended(key::kDel);
    case KEY_BACKSPACE:
      return Code(key::kBackspace);
    case KEY_ENTER:
      return Code(key::kReturn);
    default:
      return Dropped();
  }
}

DosKey CharacterKey(char32_t c) {
  switch (c) {
    case 3:
      return Interrupt();
    case 8:
    case 127:
      return Code(key::kBackspace);
    case 13:
      return Code(key::kReturn);
    case 27:
      return Code(key::kEsc);
    default:
      break;
  }
  if (c >= 1 && c <= 26) return Code(static_cast<std::uint8_t>(c));
  if (c < 32) return Dropped();  // Ctrl-@, Ctrl-\ and the like have no DOS key here
  const int b = UnicodeToCp437(c);
  if (b <= 0) return Dropped();
  return Code(static_cast<std::uint8_t>(b));
}

std::size_t DecodeKeyBytes(std::string_view bytes, bool final, DosKey& key) {
  key = Dropped();
  if (bytes.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (bytes[0] == kEscape) {
    if (bytes.size() == 1) {
      if (!final) return 0;
      key = Code(key::kEsc);
      return 1;
    }
    if (bytes[1] == '[') return DecodeCsi(bytes, final, key);
    if (bytes[1] == 'O') {
      if (bytes.size() < 3) return final ? bytes.size() : 0;
      key = Ss3Key(bytes[2]);
      return 3;
    }
    key = Code(key::kEsc);  // Esc, then whatever follows as its own key
    return 1;
  }
  if (b0 < 0x80) {
    key = CharacterKey(b0);
    return 1;
  }
  const std::size_t length = Utf8Length(b0);
  if (length == 1) return 1;
  if (bytes.size() < length) {
    for (std::size_t i = 1; i < bytes.size(); ++i)
      if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return i;  // broken: drop
    return final ? bytes.size() : 0;
  }
  std::size_t pos = 0;
  key = CharacterKey(DecodeUtf8(bytes.substr(0, length), pos));  // U+FFFD is dropped
  return pos;
}

}  // namespace platform::terminal
