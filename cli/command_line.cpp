/*
 * Turns parsed arguments into one finished run and its exit code. Help, version and the setup of a
 * working directory are answered at once, while solving, viewing and making a stereogram go
 * through a headless session. Making one checks its inputs and size limits before the output is
 * opened, then streams rows from a depth source through either the relief or the classic method
 * into one sink, which is the file's encoder or a tap that also feeds the monitor. Messages go out
 * through Error, and the return value tells a refused input from bad usage.
 */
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
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/relief_messages.h"
#include "cli/relief_run.h"
#include "cli/run_files.h"
#include "cli/show.h"
#include "cli/solve_run.h"
#include "cli/stereogram_run.h"
#include "cli/usage.h"
#include "cli/view_run.h"
#include "codecs/image.h"
#include "core/random_dots.h"
#include "core/stereogram.h"
#include "core/text_depth.h"
#include "platform/cores.h"
#include "platform/cp437.h"
#include "platform/i18n.h"
#include "platform/posix/headless_machine.h"
#include "platform/posix/host_files.h"

namespace cli {

namespace {

using platform::TrUtf8;

// How many cores a run takes: ORBEL3D_THREADS, else those the process may use.
unsigned Threads() {
  // The whole value must be a number from 1 to 1024: "8" is taken, while "8x", "0" and "2000" are
  // passed over without a message and the usable cores decide. The comparison of end with the end
  // of the text is what rejects "8x", since from_chars by itself would stop at the x and report
  // success.
  if (const char* given = std::getenv("ORBEL3D_THREADS")) {
    unsigned n = 0;
    const std::string_view text = given;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc{} && end == text.data() + text.size() && n >= 1 && n <= 1024) return n;
  }
  return platform::UsableCores();
}

// Lets text stand in for a depth image, so that Generate can hand both to the same code as a
// DepthSource. Fits must be asked before rows are read, and Generate turns a text that does not
// fit into bad usage.
class TextDepthSource final : public core::DepthSource {
 public:
  TextDepthSource(const std::string& cp437, std::uint32_t width, std::uint32_t height)
      : text_(cp437, width, height) {}
  bool Fits() const { return text_.Fits(); }
  std::uint32_t Width() const override { return text_.Width(); }
  std::uint32_t Height() const override { return text_.Height(); }
  // Hands out rows from the top, row_ moving on by one with each call, so one source serves a
  // single pass. It never reports failure, as there is no file behind it that could break off.
  bool ReadRow(std::uint8_t* grey) override {
    text_.Row(row_++, grey);
    return true;
  }

 private:
  core::TextDepth text_;
  std::uint32_t row_ = 0;
};

// Makes one stereogram from the options. The checks come first, so that a run refused by them
// returns before the output is opened. Sources and decoders are locals of this function because
// depth, pattern and sink are plain pointers or references to them and are used until the end.
int Generate(platform::posix::HeadlessSession& session, const Options& o) {
  // The pattern first, then the depth image, as a run in the program checks them.
  Input patternInput, depthInput;
  // Filled for random dots and null for a pattern file; later steps test this pointer to tell the
  // two cases apart.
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
  // An empty depth path means the depth comes from the text. Trouble with the text counts as bad
  // usage, whereas a depth file that cannot be opened is a failed run.
  if (o.depth.empty()) {
    std::string cp437;
    if (!platform::Utf8ToCp437(o.text, cp437)) {
      Error(TrUtf8("--text: der Text lässt sich nicht in Codepage 437 darstellen"));
      return kBadUsage;
    }
    text = std::make_unique<TextDepthSource>(cp437, o.textWidth, o.textHeight);
    if (!text->Fits()) {
      Error(TrUtf8("--text: der Text passt nicht in ein Bild von %s Pixeln",
                   Size(o.textWidth, o.textHeight)));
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

  const codecs::OutputFormat format = o.format;
  const bool toFile = !o.output.empty();  // --show alone writes nothing
  // Kept in 64 bits so that the limits below are compared with the true height; it is narrowed
  // when the image description is filled in.
  const std::uint64_t height = core::OutputHeight(*depth, options);
  if (toFile && format == codecs::OutputFormat::kPcx && height > 65535) {
    Error(TrUtf8("Das Bild wäre %s Zeilen hoch; eine PCX-Datei fasst höchstens 65535!",
                 std::to_string(height)));
    return kFailed;
  }

  core::DecodedPattern decodedPattern;
  // Null when the pattern comes from a file, until the block below has loaded the rows and points
  // it at decodedPattern.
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
    // Loads no more rows than the method needs. In the classic case the depth height is divided by
    // the magnification and rounded up: 481 depth rows at magnification 2 need (481 + 1) / 2 = 241
    // pattern rows, or all of them if the pattern is shorter.
    if (!decodedPattern.Load(*patternInput.decoder, patternRows)) {
      Error(patternInput.Fault());
      return kFailed;
    }
    pattern = &decodedPattern;
  }
  if (format == codecs::OutputFormat::kJpeg &&
      (depth->Width() > codecs::kMaxJpegSide || height > codecs::kMaxJpegSide)) {
    Error(
        TrUtf8("Das Bild wäre %s Pixel groß; eine JPEG-Datei fasst höchstens %s in jeder "
               "Richtung!",
               {Size(depth->Width(), height), std::to_string(codecs::kMaxJpegSide)}));
    return kFailed;
  }
  // Separations given by the user lift this limit, since the pattern's width is then not left to
  // set the far separation by itself.
  if (core::FarSeparation(*pattern, options) > 65535 && !o.separations) {
    Error(TrUtf8("Das Muster ist zu breit: %s Pixel (höchstens 65535, vergrößert)!",
                 std::to_string(core::FarSeparation(*pattern, options))));
    return kFailed;
  }
  const core::ReliefPlanes planes =
      PlanesFor(o, core::FarSeparation(*pattern, options), o.depthFactor);
  // From here on a filled relief is the switch between the two methods: it decides the pixel kind,
  // the hint about repeating rows, the renderer and the figures reported.
  std::optional<core::Relief> relief;
  if (!o.relief.classic) {
    relief = dots ? ReliefOfDots(planes, depth->Width(), *dots, o.seed)
                  : ReliefOfPattern(planes, depth->Width(), *pattern, patternRows);
    if (!relief) {
      Error(TrUtf8(text::kNotMade));
      return kFailed;
    }
    WarnAboutPlanes(o.relief, planes);
  }

  codecs::OutputImage image;
  image.width = depth->Width();
  image.height = static_cast<std::uint32_t>(height);
  image.kind = relief ? codecs::PixelKind::kRgb : pattern->Kind();
  image.palette = pattern->Colours();
  // Every column, and a resolution in the header's resolution words.
  image.pcxLayout = codecs::PcxLayout::kWhole;
  // The relief resamples its pattern: its rows seldom repeat to the byte.
  image.rowsRepeatExactly = !relief;

  // The monitor is asked before the run: without one, --show alone has nothing to do,
  // and a file is still written.
  std::optional<MonitorShow> show;
  // Doubles as the flag for a failed Prepare. The show object exists even then, so later code must
  // look at this text as well before using the monitor.
  std::string noMonitor;
  // Prepare runs whenever --show is given, but its failure ends the run here just when no file is
  // wanted. With a file the run goes on, and the message is kept for the end.
  if (o.show && !show.emplace().Prepare(noMonitor) && !toFile) {
    Error(noMonitor);
    return kFailed;
  }

  Output output;
  if (const std::string why = toFile ? output.Open(o.output, format, image) : std::string();
      !why.empty()) {
    Error(why);
    return kFailed;
  }
  // Without a file there is no opened output to encode to; the sink is then the monitor's tap,
  // which is certain to be usable because the check above has already returned otherwise.
  codecs::ImageEncoder* encoder = output.Encoder();
  const std::uint32_t stored = toFile ? codecs::StoredWidth(format, image) : image.width;
  codecs::ImageEncoder& sink =
      show && noMonitor.empty() ? show->Tap(encoder, image, stored) : *encoder;

  ProgressBar progress(session.errorIsTerminal && !o.quiet, height);
  const auto rowsDone = [&progress](std::uint64_t done) { progress.Show(done); };
  const auto start = std::chrono::steady_clock::now();
  ReliefFigures figures;
  // Both methods write to the same sink and report finished rows to the same progress bar. Figures
  // are gathered for the relief method alone, and just when verbose asks for them.
  const StereogramResult result =
      relief ? MakeRelief(*depth, *relief, {o.invert, o.guides}, stored, Threads(), sink, rowsDone,
                          o.verbose ? &figures : nullptr)
             : MakeStereogram(*depth, *pattern, options, stored, Threads(), sink, rowsDone);
  progress.End();
  // Handled before Finish, so that the message names the fault of the depth input and not a
  // general failure of the output.
  if (result == StereogramResult::kDepthFailed) return output.Fail(depthInput.Fault());
  if (!output.Finish(result == StereogramResult::kDone, sink)) return kFailed;
  if (o.verbose) {
    // Taken after the output is finished but before the picture is shown, so time spent at the
    // monitor does not count.
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    ReportRun(
        relief ? planes : ClassicPlanes(core::FarSeparation(*pattern, options), o.depthFactor),
        relief ? &figures : nullptr, seconds.count());
  }
  // A monitor missing since before the run is reported now, after the file is complete; the exit
  // code is still a failure because --show was not fulfilled.
  if (show && (!noMonitor.empty() || !show->Show(noMonitor))) {
    Error(noMonitor);
    return kFailed;
  }
  return kDone;
}

}  // namespace

// Requests that need no session return from the switch. The others fall through to the checks on
// usage, which must come before any branch that starts a session.
int RunCommandLine(int argc, char** argv) {
  ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  const Options& options = parsed.options;
  switch (parsed.request) {
    case Request::kHelp:
      std::fputs(Usage(), stdout);
      return kDone;
    case Request::kVersion:
      std::fputs("ORBEL-3D Version 1.0\n", stdout);
      return kDone;
    case Request::kInit:
      return InitWorkingDirectory(options.initDir);
    case Request::kBadUsage:
    case Request::kGenerate:
    case Request::kSolve:
    case Request::kView:
      break;
  }
  // Picture data is kept off a terminal by turning the request into bad usage, so that it shares
  // the message, the hint and the exit code of the branch below.
  if (parsed.request != Request::kBadUsage && options.output == "-" &&
      platform::posix::StandardOutputIsTerminal()) {
    parsed.request = Request::kBadUsage;
    parsed.problem = TrUtf8(
        "--output -: die Standardausgabe ist ein Terminal; bitte in eine Datei oder ein "
        "Programm umleiten");
  }
  if (parsed.request == Request::kBadUsage) {
    Error(parsed.problem);
    std::fputs(TrUtf8("„orbel3d --help“ zeigt die Hilfe.\n"), stderr);
    return kBadUsage;
  }
  if (parsed.request == Request::kSolve) {
    // The separations start out empty and are set when given, so that an empty value tells the
    // solver to do without a given range.
    SolveRequest request{options.solve, options.output, options.format,
                         std::nullopt,  options.fill,   options.verbose};
    if (options.separations)
      request.separations =
          core::SolveRange{options.separations->first, options.separations->second};
    return platform::posix::RunHeadless([&request](platform::posix::HeadlessSession&) {
      return SolveStereogram(request, Threads());
    });
  }
  if (parsed.request == Request::kView) {
    ViewRequest request{options.depth, options.pattern, options.output,      options.format,
                        options.view,  std::nullopt,    options.depthFactor, options.resize};
    // Views take the width of the range, not its ends: separations of 96 and 128 give a near
    // disparity of 32.
    if (options.separations)
      request.nearDisparity = options.separations->second - options.separations->first;
    return platform::posix::RunHeadless(
        [&request](platform::posix::HeadlessSession&) { return MakeViews(request, Threads()); });
  }
  return platform::posix::RunHeadless(
      [&options](platform::posix::HeadlessSession& session) { return Generate(session, options); });
}

}  // namespace cli
