// The choice of the language from the environment, the translation calls, and the English
// catalogue's texts against the places the German ones fill.
#include "platform/i18n.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace {

using platform::Language;
using platform::operator""_cp;
using platform::PString;

// The English tests need the catalogue to be present in this build folder.
constexpr const char* kCatalogues = ORBEL_BINARY_DIR "/locale";

TEST(Language, FollowsTheMessagesLocaleAsGettextDoes) {
  constexpr Language de = Language::kGerman;
  constexpr Language en = Language::kEnglish;
  struct Case {
    // A null pointer stands for an unset variable, "" for one set to nothing.
    const char *language, *lcAll, *lcMessages, *lang;
    Language expected;
  };
  // German is the answer whenever no supported language is found. LANGUAGE is read from left to
  // right: "fr:en" skips fr and takes en, and ":en" skips the empty item. Once LANGUAGE counts,
  // the locale is no second choice: "fr:es" gives German even under en_US. With nothing else set
  // the locale is C, so "en" alone is ignored.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, de},
      {nullptr, nullptr, nullptr, "C.UTF-8", de},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", de},
      {nullptr, nullptr, nullptr, "en_US.UTF-8", en},
      {nullptr, nullptr, nullptr, "en", en},
      {nullptr, nullptr, nullptr, "en@quot", en},
      {nullptr, nullptr, nullptr, "fr_FR.UTF-8", de},
      {nullptr, nullptr, nullptr, "eo", de},
      // LC_ALL before LC_MESSAGES before LANG; an empty one counts as unset.
      {nullptr, "de_DE.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", de},
      {nullptr, nullptr, "en_GB.UTF-8", "de_DE.UTF-8", en},
      {nullptr, "", "", "en_US.UTF-8", en},
      {nullptr, "C", nullptr, "en_US.UTF-8", de},
      // LANGUAGE: a list, ignored where the locale is C or POSIX (not C.UTF-8).
      {"en", nullptr, nullptr, "C.UTF-8", en},
      {"en", "C", nullptr, "C.UTF-8", de},
      {"en", nullptr, nullptr, "POSIX", de},
      {"en", nullptr, nullptr, nullptr, de},
      {"en_GB", nullptr, nullptr, "de_DE.UTF-8", en},
      {"de:en", nullptr, nullptr, "en_US.UTF-8", de},
      {"fr:en", nullptr, nullptr, "fr_FR.UTF-8", en},
      {"fr:es", nullptr, nullptr, "en_US.UTF-8", de},
      {":en", nullptr, nullptr, "C.UTF-8", en},
      {"", nullptr, nullptr, "en_US.UTF-8", en},
  };
  for (const Case& c : cases) {
    // A std::string must not be built from a null pointer; the quotes tell an empty value from an
    // unset one.
    const auto shown = [](const char* v) { return v ? "\"" + std::string(v) + "\"" : "unset"; };
    SCOPED_TRACE("LANGUAGE=" + shown(c.language) + " LC_ALL=" + shown(c.lcAll) +
                 " LC_MESSAGES=" + shown(c.lcMessages) + " LANG=" + shown(c.lang));
    EXPECT_EQ(platform::LanguageFor(c.language, c.lcAll, c.lcMessages, c.lang), c.expected);
  }
}

class Translation : public ::testing::Test {
 protected:
  // The language is set for the whole process, so German is put back for the tests that follow.
  // The destructor runs even where a failed ASSERT ends the test early.
  ~Translation() override { platform::UseLanguage(Language::kGerman, {}); }
};

TEST_F(Translation, EnglishComesFromTheCatalogueInCodePage437) {
  ASSERT_TRUE(platform::UseLanguage(Language::kEnglish, kCatalogues));
  EXPECT_EQ(platform::CurrentLanguage(), Language::kEnglish);
  // The German id holds umlauts in CP437; the English is ASCII.
  EXPECT_EQ(platform::Tr("   Zurück ins Hauptmenü mit <Esc>"_cp),
            "   Back to the main menu with <Esc>");
  // The argument itself contains %s, which must come through as it is: inserted text is not
  // searched for places to fill.
  EXPECT_EQ(platform::Tr("Datei %s kann nicht geöffnet werden!"_cp, "TIEFE\\T%s.PCX"),
            "File TIEFE\\T%s.PCX cannot be opened!");
  EXPECT_STREQ(platform::TrUtf8("orbel3d: »orbel3d --init« bereitet dieses Verzeichnis mit "
                                "Beispielbildern vor.\n"),
               "orbel3d: \"orbel3d --init\" prepares this folder with sample pictures.\n");
  // A text the catalogue lacks stays German, the empty one too (not the catalogue's header).
  EXPECT_EQ(platform::Tr("Überall fremd"_cp), "Überall fremd"_cp);
  // In gettext catalogues the empty id belongs to the header entry, so looking it up would return
  // that header.
  EXPECT_EQ(platform::Tr(""_cp), ""_cp);
  const char* unknown = "nicht übersetzt";
  // This compares pointers, not characters: an unknown text comes back as the very string passed
  // in.
  EXPECT_EQ(platform::TrUtf8(unknown), unknown);
  EXPECT_STREQ(platform::TrUtf8(""), "");
  EXPECT_EQ(platform::TrUtf8("Der Terminaltyp \"%s\" ist unbekannt.\n", "vt%s"),
            "The terminal type \"vt%s\" is unknown.\n");
  // A text without a translation still gets its argument filled in.
  EXPECT_EQ(platform::TrUtf8("unbekannt: %s", "x"), "unbekannt: x");
}

TEST_F(Translation, WithoutItsCatalogueEnglishFallsBackToGerman) {
  EXPECT_FALSE(platform::UseLanguage(Language::kEnglish, ORBEL_BINARY_DIR "/no-such-locale"));
  EXPECT_EQ(platform::CurrentLanguage(), Language::kGerman);
  EXPECT_EQ(platform::Tr("   Zurück ins Hauptmenü mit <Esc>"_cp),
            "   Zurück ins Hauptmenü mit <Esc>"_cp);
}

TEST_F(Translation, GermanIsTheConcatenationItReplaced) {
  ASSERT_TRUE(platform::UseLanguage(Language::kGerman, kCatalogues));
  // The expected value is built by concatenating PStrings, so whatever that does with an overlong
  // text, Tr must do as well.
  const std::string longName(300, 'N');
  for (const std::string_view name : {std::string_view(""), std::string_view("ORBEL\\X.PCX"),
                                      std::string_view("%s%s"), std::string_view(longName)}) {
    SCOPED_TRACE(name.size());
    EXPECT_EQ(platform::Tr("Datei %s kann nicht geöffnet werden!"_cp, name),
              "Datei "_cp + name + " kann nicht geöffnet werden!"_cp.view());
    EXPECT_EQ(platform::Tr("   ORBEL-3D erzeugt %s.PCX"_cp, name),
              "   ORBEL-3D erzeugt "_cp + name + ".PCX");
  }
  const char* german = "Aufruf: orbel3d\n";
  // Again a comparison of pointers: German hands back its argument.
  EXPECT_EQ(platform::TrUtf8(german), german);
  EXPECT_EQ(platform::TrUtf8("Der Terminaltyp \"%s\" ist unbekannt.\n", "vt%s"),
            "Der Terminaltyp \"vt%s\" ist unbekannt.\n");
}

// One entry of a .po file.
struct Entry {
  // Both are kept in UTF-8 with escapes resolved and continuation lines joined.
  std::string id, text;
  // Gettext's mark for a translation that still awaits confirmation.
  bool fuzzy = false;
};

// Drops the first and last character, taken to be the quotes, and resolves escapes: \n and \t
// become control characters, and a backslash before anything else just vanishes, which covers \"
// and \\.
std::string Unquote(std::string_view quoted) {
  std::string out;
  // Written as i + 1 < size because size() - 1 would wrap around for an empty view.
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    // The second condition keeps the closing quote from being read as an escaped character.
    if (quoted[i] == '\\' && i + 2 < quoted.size()) {
      const char next = quoted[++i];
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else {
      out += quoted[i];
    }
  }
  return out;
}

// Reads line by line, with field pointing at the string that continuation lines extend. A blank
// line ends an entry, so entries must be separated by one. A file that cannot be opened gives an
// empty list.
std::vector<Entry> ReadPo(const std::string& path) {
  std::ifstream in(path);
  std::vector<Entry> entries;
  Entry entry;
  std::string* field = nullptr;
  const auto finish = [&] {
    // Skips the header, whose id is empty, and the empty entries that repeated blank lines would
    // make.
    if (!entry.id.empty()) entries.push_back(entry);
    entry = {};
    // Quoted lines are ignored until the next msgid or msgstr.
    field = nullptr;
  };
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      finish();
    } else if (line.starts_with("#,")) {
      entry.fuzzy = entry.fuzzy || line.find("fuzzy") != std::string::npos;
    } else if (line.starts_with("msgid ")) {
      field = &entry.id;
      *field = Unquote(std::string_view(line).substr(6));
    } else if (line.starts_with("msgstr ")) {
      field = &entry.text;
      *field = Unquote(std::string_view(line).substr(7));
    } else if (line.starts_with("\"") && field != nullptr) {
      *field += Unquote(line);
    }
  }
  // The last entry may have no blank line after it.
  finish();
  return entries;
}

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  // Moves on by one character, so overlapping matches count too.
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

std::size_t TrailingBlanks(std::string_view text) {
  // For "ab  " this is 1, giving 4 - 1 - 1 = 2; a text of blanks alone counts whole.
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? text.size() : text.size() - last - 1;
}

// Screen texts are single lines; the standard output's texts end with a line break.
TEST(Catalogue, EveryEnglishTextFitsWhereItsGermanStands) {
  const std::vector<Entry> entries = ReadPo(ORBEL_SOURCE_DIR "/po/en.po");
  // Without this an unreadable file would pass, as the loop would have nothing to check.
  ASSERT_GT(entries.size(), 40u);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.id);
    EXPECT_FALSE(e.text.empty());
    EXPECT_FALSE(e.fuzzy);
    // A missing or extra place would lose an argument or leave one unfilled.
    EXPECT_EQ(Count(e.text, "%"), Count(e.id, "%"));
    if (e.id.ends_with('\n')) {
      EXPECT_TRUE(e.text.ends_with('\n'));
      // The limits on characters and width below concern screen texts only.
      continue;
    }
    // ASCII, so every screen shows it alike; within one row.
    for (const char c : e.text) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << e.text;
    std::string german;
    // In UTF-8 an umlaut takes two bytes, in CP437 one, so only the converted text's size gives
    // its width in columns.
    ASSERT_TRUE(platform::Utf8ToCp437(e.id, german));
    EXPECT_LE(e.text.size(), 80u);
    // A German text padded with blanks fills its row, a bar: the English fills the same.
    if (TrailingBlanks(german) > 1) {
      // A shorter text would leave part of the bar unpainted. A single trailing blank does not
      // count as padding.
      EXPECT_EQ(e.text.size(), german.size()) << e.text;
    }
  }
}

}  // namespace
