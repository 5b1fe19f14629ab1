#include "platform/i18n.h"

#include <libintl.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/cp437.h"

#ifndef ORBEL_LOCALE_FROM_BINDIR
#define ORBEL_LOCALE_FROM_BINDIR "../share/locale"
#endif

namespace platform {

namespace {

constexpr const char* kDomain = "orbel3d";

Language current = Language::kGerman;

bool Set(const char* value) {
  return value != nullptr && value[0] != '\0';
}

// The language part of a locale name or a LANGUAGE entry: "en" of "en_GB.UTF-8@euro".
std::string_view LanguagePart(std::string_view name) {
  return name.substr(0, name.find_first_of("_.@"));
}

bool IsCOrPosix(std::string_view locale) {
  return locale == "C" || locale == "POSIX";
}

// The catalogue is there and gettext reads it: its header is its translation of "".
bool CatalogueLoaded() {
  constexpr const char* kHeaderId = "";
  const char* header = dgettext(kDomain, kHeaderId);
  return header != nullptr && header[0] != '\0';
}

}  // namespace

Language LanguageFor(const char* language, const char* lcAll, const char* lcMessages,
                     const char* lang) {
  const char* locale = Set(lcAll) ? lcAll : Set(lcMessages) ? lcMessages : Set(lang) ? lang : "C";
  if (IsCOrPosix(locale)) return Language::kGerman;
  if (!Set(language)) {
    return LanguagePart(locale) == "en" ? Language::kEnglish : Language::kGerman;
  }
  // Entries without a catalogue are passed over, as gettext does; German has none and
  // needs none, so it decides here.
  std::string_view list(language);
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view part = LanguagePart(list.substr(0, colon));
    if (part == "de") return Language::kGerman;
    if (part == "en") return Language::kEnglish;
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return Language::kGerman;
}

std::string CatalogueDirectory() {
  std::array<char, 4096> path{};
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  const std::filesystem::path dir =
      std::filesystem::path(std::string(path.data(), static_cast<std::size_t>(n))).parent_path();
  std::error_code error;
  if (std::filesystem::is_directory(dir / "locale", error)) return (dir / "locale").string();
  return (dir / ORBEL_LOCALE_FROM_BINDIR).lexically_normal().string();
}

bool UseLanguage(Language language, const std::string& catalogueDirectory) {
  current = Language::kGerman;
  if (language == Language::kGerman) return true;
  // gettext looks nothing up in the C locale, and a locale the environment names may not
  // be installed; C.UTF-8 always is. LANGUAGE then leads it to the English catalogue
  // whatever the list held, since the choice is made above.
  const char* messages = std::setlocale(LC_MESSAGES, "");
  if (messages == nullptr || IsCOrPosix(messages)) std::setlocale(LC_MESSAGES, "C.UTF-8");
  setenv("LANGUAGE", "en", 1);
  if (bindtextdomain(kDomain, catalogueDirectory.c_str()) == nullptr) return false;
  bind_textdomain_codeset(kDomain, "UTF-8");
  if (!CatalogueLoaded()) return false;
  current = Language::kEnglish;
  return true;
}

void UseLanguageOfEnvironment() {
  const Language wanted = LanguageFor(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                      std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  if (wanted == Language::kGerman) return;
  UseLanguage(wanted, CatalogueDirectory());
}

Language CurrentLanguage() {
  return current;
}

PString Tr(const PString& german) {
  if (current == Language::kGerman || german.empty()) return german;
  const std::string id = Cp437ToUtf8(german.view());
  const char* english = dgettext(kDomain, id.c_str());
  std::string bytes;
  if (english == id.c_str() || !Utf8ToCp437(english, bytes)) return german;
  return PString(bytes);
}

PString Tr(const PString& germanFormat, std::string_view argument) {
  const PString format = Tr(germanFormat);
  const std::string_view text = format.view();
  const std::size_t at = text.find("%s");
  if (at == std::string_view::npos) return format;
  PString out(text.substr(0, at));
  out += argument;
  out += text.substr(at + 2);
  return out;
}

const char* TrUtf8(const char* german) {
  if (current == Language::kGerman || german[0] == '\0') return german;
  return dgettext(kDomain, german);
}

std::string TrUtf8(const char* germanFormat, std::string_view argument) {
  return TrUtf8(germanFormat, std::initializer_list<std::string_view>{argument});
}

std::string TrUtf8(const char* germanFormat, std::initializer_list<std::string_view> arguments) {
  const std::string_view format = TrUtf8(germanFormat);
  std::string text;
  std::size_t from = 0;
  for (const std::string_view argument : arguments) {
    const std::size_t at = format.find("%s", from);
    if (at == std::string_view::npos) break;
    text.append(format.substr(from, at - from)).append(argument);
    from = at + 2;
  }
  return text.append(format.substr(from));
}

}  // namespace platform
