/*
 * Turns argv into a ParsedCommandLine: a request with its options, or the text of the first thing
 * found wrong. getopt_long splits the elements by the table below, small parsers check the single
 * values, and the checks of options against one another follow once everything has been read.
 * Those checks mostly ask which identities were seen, not what the fields hold, because many
 * fields have defaults that look like given values. The first recorded problem ends the later
 * stages, and the request stays kBadUsage until the checks that apply have passed, save that
 * --help and --version are answered regardless.
 */
#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/relief_messages.h"
#include "cli/relief_run.h"
#include "platform/i18n.h"

namespace cli {

namespace {

using platform::TrNoop;
using platform::TrUtf8;

// Option identities: the short ones are their letters, the long-only ones follow.
enum Id : int {
  kHelp = 'h',
  kVersion = 'V',
  kOutput = 'o',
  // Starts above every character code, so a long-only identity cannot collide with a letter, nor
  // with the ':' and '?' that getopt_long returns for errors.
  kDepth = 256,
  kPattern,
  kText,
  kSize,
  kRandomDots,
  kPatternWidth,
  kColours,
  kSeed,
  kFormat,
  kInvert,
  kMagnify,
  kDepthFactor,
  kGuides,
  kQuiet,
  kShow,
  kInit,
  kSolve,
  kView,
  kSeparations,
  kFill,
  kResize,
  kClassic,
  kDpi,
  kEyeSeparation,
  kVerbose,
};

// The leading colon makes getopt_long return ':' for a missing value instead of '?', so the parser
// can tell the two errors apart.
constexpr char kShortOptions[] = ":ho:V";

// The first name of an identity is the one messages use.
constexpr option kLongOptions[] = {
    {"depth", required_argument, nullptr, kDepth},
    {"text", required_argument, nullptr, kText},
    {"size", required_argument, nullptr, kSize},
    {"pattern", required_argument, nullptr, kPattern},
    {"random-dots", no_argument, nullptr, kRandomDots},
    {"pattern-width", required_argument, nullptr, kPatternWidth},
    {"colours", required_argument, nullptr, kColours},
    {"colors", required_argument, nullptr, kColours},
    {"seed", required_argument, nullptr, kSeed},
    {"output", required_argument, nullptr, kOutput},
    {"format", required_argument, nullptr, kFormat},
    {"invert", no_argument, nullptr, kInvert},
    {"magnify", required_argument, nullptr, kMagnify},
    {"depth-factor", required_argument, nullptr, kDepthFactor},
    {"guides", no_argument, nullptr, kGuides},
    {"quiet", no_argument, nullptr, kQuiet},
    {"classic", no_argument, nullptr, kClassic},
    {"dpi", required_argument, nullptr, kDpi},
    {"eye-separation", required_argument, nullptr, kEyeSeparation},
    {"show", no_argument, nullptr, kShow},
    {"init", no_argument, nullptr, kInit},
    {"solve", required_argument, nullptr, kSolve},
    {"view", required_argument, nullptr, kView},
    {"separations", required_argument, nullptr, kSeparations},
    {"fill", no_argument, nullptr, kFill},
    {"resize", no_argument, nullptr, kResize},
    {"verbose", no_argument, nullptr, kVerbose},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Takes the first entry with this identity, so --colours is found before --colors. The closing
// null entry is skipped, and an identity not in the table gives null.
const option* OptionOf(int id) {
  for (const option& o : kLongOptions)
    if (o.name != nullptr && o.val == id) return &o;
  return nullptr;
}

// Messages get the long name whatever was typed: a repeated -o is reported as --output.
std::string NameOf(int id) {
  const option* o = OptionOf(id);
  return o != nullptr ? "--" + std::string(o->name) : std::string();
}

// Decides the wording of a missing value and also whether "--" is refused as one.
bool TakesFile(int id) {
  return id == kDepth || id == kPattern || id == kOutput || id == kSolve;
}

// The message for an option given without its value.
std::string NeedsValue(const std::string& name, int id) {
  return TrUtf8(
      TakesFile(id) ? TrNoop("%s braucht einen Dateinamen") : TrNoop("%s braucht einen Wert"),
      name);
}

constexpr const char* kOneStandardInput =
    TrNoop("nur eine Eingabe kann - (die Standardeingabe) sein");

// An element as given, without its "=value".
std::string GivenName(const char* element) {
  // Without a '=' find gives npos and substr keeps the whole element; "--size=9" becomes "--size".
  const std::string_view e = element;
  return std::string(e.substr(0, e.find('=')));
}

// Digits only, within [low, high].
bool ParseWhole(std::string_view text, std::uint64_t low, std::uint64_t high,
                std::uint64_t& value) {
  // Twelve digits fit easily into 64 bits, and leading zeros count towards them.
  if (text.empty() || text.size() > 12) return false;
  // For an unsigned type from_chars takes no sign, so "-5" and "+5" fail. Comparing end with the
  // end of the text refuses a tail, as in "12a".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size() && value >= low && value <= high;
}

// A decimal fraction strictly between 0 and 1, with a point or a comma, read into the
// extended format.
bool ParseFactor(std::string_view text, long double& value) {
  // from_chars knows only the point, whatever the locale, so a comma is turned into one first:
  // "0,25" is read as 0.25.
  std::string plain(text);
  std::replace(plain.begin(), plain.end(), ',', '.');
  const std::size_t point = plain.find('.');
  const auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Without a point, point is npos and this is the whole text.
  const std::string_view whole = std::string_view(plain).substr(0, point);
  const std::string_view fraction =
      point == std::string::npos ? std::string_view() : std::string_view(plain).substr(point + 1);
  // from_chars alone would also take "1e-1", "-0.5" or "nan"; requiring digits on both sides of
  // the first point shuts these out, and a second point with them.
  if (!digits(whole) || !digits(fraction) || (whole.empty() && fraction.empty())) return false;
  // ".25" is allowed, but "0." is not.
  if (point != std::string::npos && fraction.empty()) return false;
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  return ec == std::errc{} && end == plain.data() + plain.size() && value > 0.0L && value < 1.0L;
}

// Splits at the first x: "640x480" gives 640 and 480, while "640x480x2" leaves "480x2" for the
// height and fails. The results are written only when both numbers pass, so a refused size leaves
// the defaults in place.
bool ParseSize(std::string_view text, std::uint32_t& width, std::uint32_t& height) {
  const std::size_t x = text.find_first_of("xX");
  std::uint64_t w = 0, h = 0;
  if (x == std::string_view::npos || !ParseWhole(text.substr(0, x), 16, 65535, w) ||
      !ParseWhole(text.substr(x + 1), 16, 65535, h))
    return false;
  width = static_cast<std::uint32_t>(w);
  height = static_cast<std::uint32_t>(h);
  return true;
}

// NEAR,FAR: two decimal numbers (a point), 0 < near < far <= 65535.
bool ParseSeparations(std::string_view text, std::pair<double, double>& value) {
  // The comma parts the two numbers, so it cannot be a decimal sign here: "96,5,128" leaves
  // "5,128" as the second number, which is refused.
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  const auto number = [](std::string_view s, double& v) {
    if (s.empty() ||
        !std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
      return false;
    // Two points get past the character test, but from_chars stops at the second one, so "1.2.3"
    // fails on end.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc{} && end == s.data() + s.size();
  };
  // value.first may already be written when the second number fails, so the caller must use value
  // only after a true result.
  return number(text.substr(0, comma), value.first) &&
         number(text.substr(comma + 1), value.second) && value.first > 0 &&
         value.first < value.second && value.second <= 65535;
}

// Matches lower case only. FormatOfName lowers the extension first, while --format passes its
// value as typed, so "--format PNG" is refused and "a.PNG" is not.
std::optional<codecs::OutputFormat> FormatNamed(std::string_view name) {
  if (name == "pcx") return codecs::OutputFormat::kPcx;
  if (name == "png") return codecs::OutputFormat::kPng;
  if (name == "ppm" || name == "pnm") return codecs::OutputFormat::kPpm;
  if (name == "pam") return codecs::OutputFormat::kPam;
  if (name == "jpeg" || name == "jpg") return codecs::OutputFormat::kJpeg;
  return std::nullopt;
}

// By the output name's extension (any case); none for an unknown one or none at all.
std::optional<codecs::OutputFormat> FormatOfName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "out.d/picture" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string ext = path.substr(dot + 1);
  // tolower is undefined for negative values, which a plain char can hold for bytes outside ASCII,
  // hence the unsigned parameter.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return FormatNamed(ext);
}

// Counts the insertions, deletions and replacements that turn a into b, keeping a single row of
// the usual table. After round i, row[j] is the distance between the first i characters of a and
// the first j of b; "sed" to "seed" gives 1.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous round's value for j - 1, which the row itself has already overwritten
    // when the replacement case needs it.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The comparison adds 1 for differing characters and 0 for equal ones.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The long options an abbreviation could mean, one name per identity.
std::vector<std::string> Completions(std::string_view prefix) {
  std::vector<std::string> names;
  std::vector<int> ids;
  for (const option& o : kLongOptions) {
    if (o.name == nullptr || !std::string_view(o.name).starts_with(prefix)) continue;
    // Two spellings of one identity are no ambiguity, so "--colo" yields --colours alone.
    if (std::find(ids.begin(), ids.end(), o.val) != ids.end()) continue;
    ids.push_back(o.val);
    names.push_back("--" + std::string(o.name));
  }
  return names;
}

// An unknown or ambiguous element, as getopt_long left it.
std::string UnknownOption(const std::string& given) {
  // Ambiguity exists only for long names: "--se" could be --seed or --separations, and both are
  // listed. With fewer than two candidates the nearest name is suggested instead.
  if (given.starts_with("--") && given.size() > 2) {
    const std::vector<std::string> could = Completions(std::string_view(given).substr(2));
    if (could.size() > 1) {
      std::string list;
      for (const std::string& name : could) list += (list.empty() ? "" : ", ") + name;
      return TrUtf8("%s ist mehrdeutig (%s)", {given, list});
    }
  }
  const std::string near = NearestOption(given);
  if (near.empty()) return TrUtf8("unbekannte Option %s", given);
  return TrUtf8("unbekannte Option %s; gemeint ist wohl %s", {given, near});
}

}  // namespace

// The distance allowed grows with the length typed: "depht" has 5 letters, so the limit is 5 / 3 +
// 1 = 2, and --depth, two replacements away, is suggested. A single letter has a limit of 1 and
// the shortest name has three letters, so "-x" gets no suggestion.
std::string NearestOption(const std::string& given) {
  // An element made of dashes alone leaves an empty text, not an out-of-range start for substr.
  const std::string_view bare = std::string_view(given).substr(
      given.find_first_not_of('-') == std::string::npos ? given.size()
                                                        : given.find_first_not_of('-'));
  std::string best;
  std::size_t bestDistance = bare.size() / 3 + 1;
  for (const option& o : kLongOptions) {
    if (o.name == nullptr) continue;
    const std::size_t d = EditDistance(bare, o.name);
    // The first hit may lie exactly at the limit; after that only a strictly nearer name replaces
    // it, so ties go to the earlier table entry.
    if (d <= bestDistance && (best.empty() || d < bestDistance)) {
      best = "--" + std::string(o.name);
      bestDistance = d;
    }
  }
  return best;
}

// getopt_long keeps its state in globals (optind, optarg, optopt), so two calls must not overlap
// in time. The values are copied into the options' strings and do not depend on argv afterwards.
ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  ParsedCommandLine parsed;
  Options& o = parsed.options;
  std::string problem;  // the first one found
  // Later messages are dropped, so the order of the checks below decides which one the user sees.
  // An empty problem means none so far, so why must not be empty.
  const auto fail = [&problem](std::string why) {
    if (problem.empty()) problem = std::move(why);
  };
  std::optional<Request> information;  // --help or --version, the first given
  // Identities in the order given. They serve to find repeats and, after the loop, to tell a given
  // option from a default.
  std::vector<int> seen;
  // Stays empty without --format, which lets the output name's extension decide at the end.
  std::optional<codecs::OutputFormat> format;

  opterr = 0;  // the messages are ours
  optind = 0;  // from the start, even for a second call in one process
  for (int index = -1;; index = -1) {
    const int id = getopt_long(argc, argv, kShortOptions, kLongOptions, &index);
    if (id == -1) break;
    if (id == ':') {
      const std::string name = GivenName(argv[optind - 1]);
      // optopt holds the identity of the option whose value is missing.
      fail(NeedsValue(name, optopt));
      continue;
    }
    if (id == '?') {
      // '?' covers three cases. An identity known to the table means a value where none belongs
      // ("--quiet=1"), another non-zero optopt is an unknown letter, and zero is an unknown or
      // ambiguous long name. The letter is taken from optopt because it may stand in a group such
      // as "-hx", whose element optind has not passed yet.
      if (optopt != 0 && OptionOf(optopt) != nullptr)
        fail(TrUtf8("%s nimmt keinen Wert", GivenName(argv[optind - 1])));
      else if (optopt != 0)
        fail(UnknownOption(std::string("-") + static_cast<char>(optopt)));
      else
        fail(UnknownOption(GivenName(argv[optind - 1])));
      continue;
    }
    if (id == kHelp || id == kVersion) {
      // Reading goes on, and the identity is not added to seen, so it does not take part in the
      // checks of combinations.
      if (!information) information = id == kHelp ? Request::kHelp : Request::kVersion;
      continue;
    }
    const std::string name = NameOf(id);
    // Compared by identity, so "-o a --output b" and "--colours 2 --colors 16" count as repeats
    // too.
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
      fail(TrUtf8("%s ist doppelt angegeben", name));
      continue;
    }
    seen.push_back(id);

    const std::string_view value = optarg != nullptr ? optarg : "";
    // getopt_long takes the next element as the value whatever it is, so "--depth -- x" would name
    // a file "--". "--text --" stays possible, since that is text. An empty value, as in
    // "--depth=", is refused for every option that takes one.
    if (optarg != nullptr && (value.empty() || (TakesFile(id) && value == "--"))) {
      fail(NeedsValue(name, id));
      continue;
    }
    std::uint64_t n = 0;
    switch (id) {
      case kDepth:
        o.depth = value;
        break;
      case kPattern:
        o.pattern = value;
        break;
      case kOutput:
        o.output = value;
        break;
      case kText:
        o.text = value;
        break;
      case kRandomDots:
        o.randomDots = true;
        break;
      case kInvert:
        o.invert = true;
        break;
      case kGuides:
        o.guides = true;
        break;
      case kQuiet:
        o.quiet = true;
        break;
      case kShow:
        o.show = true;
        break;
      // Being in seen is enough; the folder is an ordinary argument and is picked up after the
      // loop.
      case kInit:
        break;
      case kSize:
        if (!ParseSize(value, o.textWidth, o.textHeight))
          fail(TrUtf8("--size braucht BREITExHÖHE, beide von 16 bis 65535 (etwa 640x480)"));
        break;
      case kPatternWidth:
        if (!ParseWhole(value, 1, 2000, n))
          fail(TrUtf8("--pattern-width braucht eine Zahl von 1 bis 2000"));
        o.patternWidth = static_cast<std::uint32_t>(n);
        break;
      case kColours:
        // Comparing the text refuses forms such as "016" and leaves stoul nothing it could throw
        // on.
        if (value != "2" && value != "16" && value != "256")
          fail(TrUtf8("--colours braucht 2, 16 oder 256"));
        else
          o.colours = static_cast<std::uint32_t>(std::stoul(std::string(value)));
        break;
      case kSeed:
        if (!ParseWhole(value, 0, 4294967295u, n))
          fail(TrUtf8("--seed braucht eine Zahl von 0 bis 4294967295"));
        o.seed = static_cast<std::uint32_t>(n);
        break;
      case kMagnify:
        if (!ParseWhole(value, 1, 16, n)) fail(TrUtf8("--magnify braucht eine Zahl von 1 bis 16"));
        o.magnify = static_cast<std::uint32_t>(n);
        break;
      case kDepthFactor:
        if (!ParseFactor(value, o.depthFactor))
          fail(
              TrUtf8("--depth-factor braucht eine Dezimalzahl größer als 0 und kleiner als 1 "
                     "(etwa 0.25)"));
        break;
      case kSolve:
        o.solve = value;
        break;
      case kView:
        if (value == "anaglyph")
          o.view = core::ViewKind::kAnaglyph;
        else if (value == "pair")
          o.view = core::ViewKind::kPair;
        else if (value == "cross")
          o.view = core::ViewKind::kCross;
        else
          fail(TrUtf8("--view braucht anaglyph, pair oder cross"));
        break;
      case kSeparations: {
        // Parsed into a local pair, so that a half-read value never reaches the options.
        std::pair<double, double> both;
        if (ParseSeparations(value, both))
          o.separations = both;
        else
          fail(TrUtf8(
              "--separations braucht NAH,FERN in Pixeln, 0 < NAH < FERN <= 65535 (etwa 96,128)"));
        break;
      }
      case kFill:
        o.fill = true;
        break;
      case kResize:
        o.resize = true;
        break;
      case kVerbose:
        o.verbose = true;
        break;
      case kClassic:
        o.relief.classic = true;
        break;
      case kDpi:
        o.relief.dpi = ParsePositive(value, 100000);
        if (!o.relief.dpi) fail(TrUtf8(text::kDpiUsage));
        break;
      case kEyeSeparation:
        o.relief.eyeCentimetres = ParsePositive(value, 100);
        if (!o.relief.eyeCentimetres) fail(TrUtf8(text::kEyeUsage));
        break;
      case kFormat:
        format = FormatNamed(value);
        if (!format) fail(TrUtf8("--format braucht pcx, png, ppm, pam oder jpeg"));
        break;
    }
  }

  // What is left are arguments; only --init takes one, its folder.
  const auto given = [&seen](int id) {
    return std::find(seen.begin(), seen.end(), id) != seen.end();
  };
  // getopt_long has moved the plain arguments behind the options, so they start at optind,
  // together with whatever followed "--".
  std::vector<std::string_view> arguments(argv + optind, argv + argc);
  if (given(kInit)) {
    // seen holds kInit itself, so a second entry is some other option; even --quiet is refused.
    if (seen.size() > 1) fail(TrUtf8("--init steht allein"));
    if (arguments.size() > 1) fail(TrUtf8("--init nimmt höchstens ein Verzeichnis"));
    if (!arguments.empty()) o.initDir = arguments.front();
  } else if (!arguments.empty()) {
    fail(TrUtf8("unerwartetes Argument %s", arguments.front()));
  }

  // Comes before any look at problem, so "--nonsense --help" still shows the help.
  if (information) {
    parsed.request = *information;
    return parsed;
  }
  if (problem.empty() && given(kInit)) {
    parsed.request = Request::kInit;
    return parsed;
  }
  // What the other requests take besides --output, --format, --quiet and --verbose.
  const auto onlyWith = [&](const std::string& request, std::vector<int> allowed) {
    allowed.insert(allowed.end(), {kOutput, kFormat, kQuiet, kVerbose});
    // Goes through the options in the order typed, so the first one out of place is named:
    // "--solve a.png --seed 5" reports --seed.
    for (const int id : seen)
      if (std::find(allowed.begin(), allowed.end(), id) == allowed.end())
        fail(TrUtf8("%s gilt nicht mit %s", {NameOf(id), request}));
  };
  // --solve is tested first; when --view is given too, it is reported as not going with --solve.
  if (problem.empty() && given(kSolve)) {
    onlyWith("--solve", {kSolve, kSeparations, kFill});
    if (!given(kOutput)) fail(TrUtf8("--output fehlt"));
  } else if (problem.empty() && given(kView)) {
    onlyWith("--view", {kView, kDepth, kPattern, kSeparations, kDepthFactor, kResize});
    if (!given(kDepth)) fail(TrUtf8("--depth fehlt"));
    if (!given(kPattern)) fail(TrUtf8("--pattern (das Foto) fehlt"));
    if (!given(kOutput)) fail(TrUtf8("--output fehlt"));
    // Standard input can be read only once, so depth and pattern cannot both come from it.
    if (o.depth == "-" && o.pattern == "-") fail(TrUtf8(kOneStandardInput));
  } else if (problem.empty()) {
    // --separations belongs to the relief here.
    for (const int id : {kFill, kResize})
      if (given(id))
        fail(TrUtf8(
            id == kFill ? TrNoop("%s gilt nur mit --solve") : TrNoop("%s gilt nur mit --view"),
            NameOf(id)));
  }
  // problem is tested again because the branch above may just have set it.
  if (problem.empty() && !given(kSolve) && !given(kView)) {
    if (given(kText) && given(kDepth)) fail(TrUtf8("--text und --depth schließen einander aus"));
    if (o.randomDots && given(kPattern))
      fail(TrUtf8("--random-dots und --pattern schließen einander aus"));
    if (given(kSize) && !given(kText)) fail(TrUtf8("--size gilt nur mit --text"));
    if ((given(kPatternWidth) || given(kColours) || given(kSeed)) && !o.randomDots)
      fail(TrUtf8("--pattern-width, --colours und --seed gelten nur mit --random-dots"));
    if (!given(kDepth) && !given(kText)) fail(TrUtf8("--depth oder --text fehlt"));
    if (!given(kPattern) && !o.randomDots) fail(TrUtf8("--pattern oder --random-dots fehlt"));
    // With --show the monitor can take the place of a file.
    if (!given(kOutput) && !o.show) fail(TrUtf8("--output fehlt"));
    if (o.depth == "-" && o.pattern == "-") fail(TrUtf8(kOneStandardInput));
    // The factor's default of 0.25 cannot be told from a typed 0.25, so whether it was given is
    // passed along.
    if (const std::string why = CheckReliefOptions(o, given(kDepthFactor)); !why.empty()) fail(why);
  }
  if (problem.empty()) {
    // --format wins over the extension, so "--format png -o a.jpg" writes PNG. For "-" or no
    // output name at all, the default format stays.
    if (format) {
      o.format = *format;
    } else if (given(kOutput) && o.output != "-") {
      const std::optional<codecs::OutputFormat> named = FormatOfName(o.output);
      if (!named)
        fail(
            TrUtf8("--output %s: die Endung nennt kein Format (.png, .ppm, .pnm, .pam, .pcx, "
                   ".jpg, .jpeg); sonst --format angeben",
                   o.output));
      else
        o.format = *named;
    }
  }
  if (!problem.empty()) {
    parsed.problem = problem;
    return parsed;
  }
  parsed.request = given(kSolve)  ? Request::kSolve
                   : given(kView) ? Request::kView
                                  : Request::kGenerate;
  return parsed;
}

}  // namespace cli
