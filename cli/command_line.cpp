#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/init_dir.h"
#include "cli/relief_messages.h"
#include "cli/relief_run.h"
#include "cli/stereogram_run.h"
#include "cli/usage.h"
#include "codecs/image.h"
#include "core/random_dots.h"
#include "core/stereogram.h"
#include "core/text_depth.h"
#include "platform/cores.h"
#include "platform/cp437.h"
#include "platform/posix/headless_machine.h"
#include "platform/posix/host_files.h"

namespace cli {

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

struct Options {
  std::string depth, pattern, output, text;
  bool randomDots = false, invert = false, guides = false;
  std::uint32_t textWidth = 640, textHeight = 480;
  std::uint32_t patternWidth = 128, colours = 16, seed = 1, magnify = 1;
  long double depthFactor = 0.25L;
  std::optional<codecs::OutputFormat> format;
  ReliefOptions relief;
  // What was given, for the checks that options fit together.
  bool sizeGiven = false, dotsOptionGiven = false;
};

void Error(const std::string& utf8) {
  std::fputs(("orbel3d: " + utf8 + "\n").c_str(), stderr);
}

// Digits only, within [low, high].
bool ParseWhole(std::string_view text, std::uint64_t low, std::uint64_t high,
                std::uint64_t& value) {
  if (text.empty() || text.size() > 12) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size() && value >= low && value <= high;
}

// A decimal fraction strictly between 0 and 1, with a point or a comma, read into the
// extended format.
bool ParseFactor(std::string_view text, long double& value) {
  std::string plain(text);
  std::replace(plain.begin(), plain.end(), ',', '.');
  const std::size_t point = plain.find('.');
  const auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string_view whole = std::string_view(plain).substr(0, point);
  const std::string_view fraction =
      point == std::string::npos ? std::string_view() : std::string_view(plain).substr(point + 1);
  if (!digits(whole) || !digits(fraction) || (whole.empty() && fraction.empty())) return false;
  if (point != std::string::npos && fraction.empty()) return false;
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  return ec == std::errc{} && end == plain.data() + plain.size() && value > 0.0L && value < 1.0L;
}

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

// The generation options, each given once; otherwise the reason why not.
std::string Parse(int argc, char** argv, Options& o) {
  std::vector<std::string_view> seen;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (std::find(seen.begin(), seen.end(), arg) != seen.end())
      return std::string(arg) + " ist doppelt angegeben";
    seen.push_back(arg);

    if (arg == "--invert") {
      o.invert = true;
      continue;
    }
    if (arg == "--guides") {
      o.guides = true;
      continue;
    }
    if (arg == "--random-dots") {
      o.randomDots = true;
      continue;
    }
    if (arg == "--classic" || arg == "--verbose") {
      (arg == "--classic" ? o.relief.classic : o.relief.verbose) = true;
      continue;
    }

    std::string* file = nullptr;
    if (arg == "--depth") file = &o.depth;
    if (arg == "--pattern") file = &o.pattern;
    if (arg == "--output") file = &o.output;
    const bool valued = file != nullptr || arg == "--text" || arg == "--size" ||
                        arg == "--pattern-width" || arg == "--colours" || arg == "--seed" ||
                        arg == "--format" || arg == "--magnify" || arg == "--depth-factor" ||
                        arg == "--separations" || arg == "--dpi" || arg == "--eye-separation";
    if (!valued) return "unbekanntes Argument " + std::string(arg);
    if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
      return std::string(arg) +
             (file != nullptr ? " braucht einen Dateinamen" : " braucht einen Wert");
    }
    const std::string_view value = argv[++i];
    std::uint64_t n = 0;
    if (file != nullptr) {
      *file = value;
    } else if (arg == "--text") {
      o.text = value;
    } else if (arg == "--size") {
      if (!ParseSize(value, o.textWidth, o.textHeight))
        return "--size braucht BREITExHÖHE, beide von 16 bis 65535 (etwa 640x480)";
      o.sizeGiven = true;
    } else if (arg == "--pattern-width") {
      if (!ParseWhole(value, 1, 2000, n)) return "--pattern-width braucht eine Zahl von 1 bis 2000";
      o.patternWidth = static_cast<std::uint32_t>(n);
      o.dotsOptionGiven = true;
    } else if (arg == "--colours") {
      if (value != "2" && value != "16" && value != "256")
        return "--colours braucht 2, 16 oder 256";
      o.colours = static_cast<std::uint32_t>(std::stoul(std::string(value)));
      o.dotsOptionGiven = true;
    } else if (arg == "--seed") {
      if (!ParseWhole(value, 0, 4294967295u, n))
        return "--seed braucht eine Zahl von 0 bis 4294967295";
      o.seed = static_cast<std::uint32_t>(n);
      o.dotsOptionGiven = true;
    } else if (arg == "--magnify") {
      if (!ParseWhole(value, 1, 16, n)) return "--magnify braucht eine Zahl von 1 bis 16";
      o.magnify = static_cast<std::uint32_t>(n);
    } else if (arg == "--depth-factor") {
      if (!ParseFactor(value, o.depthFactor))
        return "--depth-factor braucht eine Dezimalzahl größer als 0 und kleiner als 1 (etwa "
               "0.25)";
    } else if (arg == "--separations") {
      o.relief.separations = ParseSeparations(value);
      if (!o.relief.separations) return text::kSeparationsUsage;
    } else if (arg == "--dpi") {
      o.relief.dpi = ParsePositive(value, 100000);
      if (!o.relief.dpi) return text::kDpiUsage;
    } else if (arg == "--eye-separation") {
      o.relief.eyeCentimetres = ParsePositive(value, 100);
      if (!o.relief.eyeCentimetres) return text::kEyeUsage;
    } else if (arg == "--format") {
      if (value == "pcx")
        o.format = codecs::OutputFormat::kPcx;
      else if (value == "png")
        o.format = codecs::OutputFormat::kPng;
      else if (value == "ppm")
        o.format = codecs::OutputFormat::kPpm;
      else if (value == "pam")
        o.format = codecs::OutputFormat::kPam;
      else
        return "--format braucht pcx, png, ppm oder pam";
    }
  }
  const bool textGiven = std::find(seen.begin(), seen.end(), "--text") != seen.end();
  if (textGiven && !o.depth.empty()) return "--text und --depth schließen einander aus";
  if (o.randomDots && !o.pattern.empty())
    return "--random-dots und --pattern schließen einander aus";
  if (textGiven && o.text.empty()) return "--text braucht einen Text";
  if (o.sizeGiven && !textGiven) return "--size gilt nur mit --text";
  if (o.dotsOptionGiven && !o.randomDots)
    return "--pattern-width, --colours und --seed gelten nur mit --random-dots";
  if ((o.depth.empty() && !textGiven) || (o.pattern.empty() && !o.randomDots) || o.output.empty())
    return "--depth (oder --text), --pattern (oder --random-dots) und --output müssen "
           "angegeben werden";
  if (o.depth == "-" && o.pattern == "-")
    return "nur eine Eingabe kann - (die Standardeingabe) sein";
  const bool factorGiven = std::find(seen.begin(), seen.end(), "--depth-factor") != seen.end();
  return CheckReliefOptions(o.relief, factorGiven);
}

// By the output name's extension, unless --format says; standard output is PCX.
codecs::OutputFormat OutputFormatOf(const Options& o) {
  if (o.format) return *o.format;
  const std::size_t slash = o.output.rfind('/');
  const std::size_t dot = o.output.rfind('.');
  if (o.output == "-" || dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return codecs::OutputFormat::kPcx;
  std::string ext = o.output.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "png") return codecs::OutputFormat::kPng;
  if (ext == "ppm" || ext == "pnm") return codecs::OutputFormat::kPpm;
  if (ext == "pam") return codecs::OutputFormat::kPam;
  return codecs::OutputFormat::kPcx;
}

// How many cores a run takes: ORBEL3D_THREADS, else those the process may use.
unsigned Threads() {
  if (const char* given = std::getenv("ORBEL3D_THREADS")) {
    std::uint64_t n = 0;
    if (ParseWhole(given, 1, 1024, n)) return static_cast<unsigned>(n);
  }
  return platform::UsableCores();
}

class ProgressBar {
 public:
  ProgressBar(bool shown, std::uint64_t total) : shown_(shown), total_(total) {}
  void Show(std::uint64_t done) {
    if (!shown_) return;
    const int percent = static_cast<int>(100 * done / total_);
    if (percent == last_) return;
    last_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    const std::string bar = "\rORBEL-3D erzeugt das Bild [" + std::string(filled, '#') +
                            std::string(kWidth - filled, '.') + "] " + std::to_string(percent) +
                            " %";
    std::fputs(bar.c_str(), stderr);
    std::fflush(stderr);
  }
  void End() {
    if (shown_ && last_ >= 0) std::fputs("\n", stderr);
  }

 private:
  bool shown_;
  std::uint64_t total_;
  int last_ = -1;
};

class TextDepthSource final : public core::DepthSource {
 public:
  TextDepthSource(const std::string& cp437, std::uint32_t width, std::uint32_t height)
      : text_(cp437, width, height) {}
  bool Fits() const { return text_.Fits(); }
  std::uint32_t Width() const override { return text_.Width(); }
  std::uint32_t Height() const override { return text_.Height(); }
  bool ReadRow(std::uint8_t* grey) override {
    text_.Row(row_++, grey);
    return true;
  }

 private:
  core::TextDepth text_;
  std::uint32_t row_ = 0;
};

// An input file, its decoder, and the message for whatever goes wrong with it.
struct Input {
  platform::posix::HostInput file;
  std::unique_ptr<codecs::ImageDecoder> decoder;
  std::string name;

  // Empty when the header is read, else the message.
  std::string Open(const std::string& path, codecs::Use use) {
    name = path == "-" ? std::string("(Standardeingabe)") : path;
    if (!file.Open(path)) return "Datei " + name + " kann nicht geöffnet werden!";
    std::string problem;
    decoder = codecs::OpenImage(file, use, problem);
    if (!decoder) return Fault(problem);
    return {};
  }
  // The message after a refused header or a failed row; the decoder tells a read error
  // from bad data.
  std::string Fault(const std::string& problem) const { return "Datei " + name + problem; }
};

int Generate(platform::posix::HeadlessSession& session, const Options& o) {
  // The pattern first, then the depth image, as a run in the program checks them.
  Input patternInput, depthInput;
  std::unique_ptr<core::RandomDots> dots;
  if (o.randomDots) {
    dots = std::make_unique<core::RandomDots>(o.seed, static_cast<int>(o.colours), o.patternWidth);
  } else if (const std::string why = patternInput.Open(o.pattern, codecs::Use::kPattern);
             !why.empty()) {
    Error(why);
    return kFailed;
  }

  std::unique_ptr<TextDepthSource> text;
  std::unique_ptr<core::DecodedDepth> decodedDepth;
  core::DepthSource* depth = nullptr;
  if (o.depth.empty()) {
    std::string cp437;
    if (!platform::Utf8ToCp437(o.text, cp437)) {
      Error("--text: der Text lässt sich nicht in Codepage 437 darstellen");
      return kBadUsage;
    }
    text = std::make_unique<TextDepthSource>(cp437, o.textWidth, o.textHeight);
    if (!text->Fits()) {
      Error("--text: der Text passt nicht in ein Bild von " + std::to_string(o.textWidth) + "x" +
            std::to_string(o.textHeight) + " Pixeln");
      return kBadUsage;
    }
    depth = text.get();
  } else {
    if (const std::string why = depthInput.Open(o.depth, codecs::Use::kDepth); !why.empty()) {
      Error(why);
      return kFailed;
    }
    decodedDepth = std::make_unique<core::DecodedDepth>(*depthInput.decoder);
    depth = decodedDepth.get();
  }

  core::StereogramOptions options;
  options.invert = o.invert;
  options.magnify = o.magnify;
  options.depthFactor = o.depthFactor;
  options.guides = o.guides;

  const codecs::OutputFormat format = OutputFormatOf(o);
  const std::string outputName = o.output == "-" ? "(Standardausgabe)" : o.output;
  const std::uint64_t height = core::OutputHeight(*depth, options);
  if (format == codecs::OutputFormat::kPcx && depth->Width() < 2) {
    Error("Datei " + depthInput.name + ": ungültige Bildgröße!");
    return kFailed;
  }
  if (format == codecs::OutputFormat::kPcx && height > 65535) {
    Error("Das Bild wäre " + std::to_string(height) +
          " Zeilen hoch; eine PCX-Datei fasst höchstens 65535!");
    return kFailed;
  }

  core::DecodedPattern decodedPattern;
  const core::PatternSource* pattern = dots.get();
  std::uint32_t patternRows = 0;
  if (!dots) {
    const codecs::PictureInfo& info = patternInput.decoder->Info();
    // The relief resamples the whole pattern; the classic method repeats the rows it needs.
    const std::uint64_t rows =
        !o.relief.classic
            ? info.height
            : std::min<std::uint64_t>(info.height,
                                      (std::uint64_t{depth->Height()} + o.magnify - 1) / o.magnify);
    patternRows = static_cast<std::uint32_t>(rows);
    if (!decodedPattern.Load(*patternInput.decoder, patternRows)) {
      Error(patternInput.Fault(patternInput.decoder->Problem()));
      return kFailed;
    }
    pattern = &decodedPattern;
  }
  if (core::FarSeparation(*pattern, options) > 65535 && !o.relief.separations) {
    Error("Das Muster ist zu breit: " + std::to_string(core::FarSeparation(*pattern, options)) +
          " Pixel (höchstens 65535, vergrößert)!");
    return kFailed;
  }
  const core::ReliefPlanes planes =
      PlanesFor(o.relief, core::FarSeparation(*pattern, options), o.depthFactor);
  std::optional<core::Relief> relief;
  if (!o.relief.classic) {
    relief = dots ? ReliefOfDots(planes, depth->Width(), *dots, o.seed)
                  : ReliefOfPattern(planes, depth->Width(), *pattern, patternRows);
    if (!relief) {
      Error(text::kNotMade);
      return kFailed;
    }
    WarnAboutPlanes(o.relief, planes);
  }

  codecs::OutputImage image;
  image.width = depth->Width();
  image.height = static_cast<std::uint32_t>(height);
  image.kind = relief ? codecs::PixelKind::kRgb : pattern->Kind();
  image.palette = pattern->Colours();

  const std::string writeFailed = "Fehler beim Schreiben von " + outputName + "!";
  platform::posix::HostOutput output;
  if (!output.Create(o.output)) {
    Error("Datei " + outputName + " kann nicht angelegt werden!");
    return kFailed;
  }
  std::unique_ptr<codecs::ImageEncoder> encoder = codecs::CreateEncoder(format, output, image);
  if (!encoder) {
    output.Discard();
    Error(writeFailed);
    return kFailed;
  }

  ProgressBar progress(session.errorIsTerminal, height);
  const auto show = [&progress](std::uint64_t done) { progress.Show(done); };
  const std::uint32_t stored = codecs::StoredWidth(format, image.width);
  const auto start = std::chrono::steady_clock::now();
  ReliefFigures figures;
  const StereogramResult result =
      relief ? MakeRelief(*depth, *relief, {o.invert, o.guides}, stored, Threads(), *encoder, show,
                          o.relief.verbose ? &figures : nullptr)
             : MakeStereogram(*depth, *pattern, options, stored, Threads(), *encoder, show);
  progress.End();
  if (result == StereogramResult::kDepthFailed) {
    output.Discard();
    Error(depthInput.Fault(depthInput.decoder->Problem()));
    return kFailed;
  }
  if (result != StereogramResult::kDone || !encoder->Finish() || !output.Commit()) {
    output.Discard();
    Error(writeFailed);
    return kFailed;
  }
  if (o.relief.verbose) {
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    ReportRun(
        relief ? planes : ClassicPlanes(core::FarSeparation(*pattern, options), o.depthFactor),
        relief ? &figures : nullptr, seconds.count());
  }
  return kDone;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage.data(), stdout);
    return kDone;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::fputs("ORBEL-3D Version 1.0\n", stdout);
    return kDone;
  }
  if (std::string_view(argv[1]) == "--init" && argc <= 3)
    return InitWorkingDirectory(argc == 3 ? argv[2] : "");
  Options options;
  std::string why = Parse(argc, argv, options);
  if (why.empty() && options.output == "-" && platform::posix::StandardOutputIsTerminal())
    why =
        "--output -: die Standardausgabe ist ein Terminal; bitte in eine Datei oder ein "
        "Programm umleiten";
  if (!why.empty()) {
    Error(why);
    std::fputs(kUsage.data(), stderr);
    return kBadUsage;
  }
  return platform::posix::RunHeadless(
      [&options](platform::posix::HeadlessSession& session) { return Generate(session, options); });
}

}  // namespace cli
