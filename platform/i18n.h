// The program's languages: German, its own, and English through a gettext catalogue. The
// German texts are the message ids, so German needs no catalogue and is never looked up.
#pragma once

#include <string>
#include <string_view>

#include "platform/pstring.h"

namespace platform {

enum class Language { kGerman, kEnglish };

// The language the messages locale asks for, by gettext's rules: the list in LANGUAGE
// unless the locale is C or POSIX, else the locale's language (the first set of LC_ALL,
// LC_MESSAGES, LANG). The first entry that is German or English decides; German when
// none is. Null stands for an unset variable.
Language LanguageFor(const char* language, const char* lcAll, const char* lcMessages,
                     const char* lang);

// The catalogues' folder: "locale" beside the program (a build tree), else the installed
// one relative to the program's folder.
std::string CatalogueDirectory();

// Every text from now on in this language, English from the catalogue below the folder;
// false (and German) when English has no catalogue there.
bool UseLanguage(Language language, const std::string& catalogueDirectory);

// The language of the environment, with the catalogue where CatalogueDirectory() says.
void UseLanguageOfEnvironment();

Language CurrentLanguage();

// A screen text: the German CP437 text, or its English. A translation that code page 437
// cannot show stays German.
PString Tr(const PString& german);
// The same for a text with one "%s", which takes the argument (CP437 bytes, never itself
// looked into), cut at the string's capacity as a concatenation would be.
PString Tr(const PString& germanFormat, std::string_view argument);
// A UTF-8 text of static storage (a literal), for standard output and error.
[[gnu::format_arg(1)]] const char* TrUtf8(const char* german);
// The same for a text with one "%s", which takes the argument.
std::string TrUtf8(const char* germanFormat, std::string_view argument);

// Marks a text for the catalogue where it is defined; it is translated where it is used.
template <class Text>
constexpr Text TrNoop(Text german) {
  return german;
}

}  // namespace platform
