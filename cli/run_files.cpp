/*
 * Opens a run's input and output and turns what fails there into a translated message that names
 * the file. An Input goes from Open to Start, which puts a decoder on the file, and ReadRgbRow
 * then gives its rows in one form. An Output is opened, its encoder is fed by the caller, and
 * Finish or Fail ends it. The messages of Open, Start and Fault are returned for the caller to
 * print, while Finish and Fail print their own.
 */
#include "cli/run_files.h"

#include <cstdio>

#include "platform/i18n.h"
#include "platform/posix/reasons.h"

namespace cli {

using platform::TrUtf8;

void Error(const std::string& utf8) {
  std::fputs(("orbel3d: " + utf8 + "\n").c_str(), stderr);
}

std::string Size(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

namespace {

// How messages name a path: "-" is standard input, or standard output.
std::string InputName(const std::string& path) {
  return path == "-" ? std::string(TrUtf8("(Standardeingabe)")) : path;
}

std::string OutputName(const std::string& path) {
  return path == "-" ? std::string(TrUtf8("(Standardausgabe)")) : path;
}

}  // namespace

void IndexedToRgb(const codecs::Palette& palette, const std::uint8_t* indices, std::uint32_t width,
                  std::uint8_t* rgb) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const codecs::Rgb8 c = palette[indices[x]];
    rgb[3 * x] = c.R;
    rgb[3 * x + 1] = c.G;
    rgb[3 * x + 2] = c.B;
  }
}

bool Input::ReadRgbRow(std::uint8_t* rgb) {
  const codecs::PictureInfo& info = decoder->Info();
  if (info.kind == codecs::PixelKind::kRgb) return decoder->ReadRow(rgb);
  // Made at the first row, kept for the others.
  indices_.resize(info.width);
  if (!decoder->ReadRow(indices_.data())) return false;
  IndexedToRgb(info.palette, indices_.data(), info.width, rgb);
  return true;
}

std::string Input::Open(const std::string& path, codecs::Use use) {
  name = InputName(path);
  if (!file.Open(path))
    return TrUtf8("Datei %s kann nicht geöffnet werden: %s!",
                  {name, platform::posix::Reason(file.Error(), platform::posix::Access::kRead)});
  return Start(use);
}

std::string Input::Start(codecs::Use use) {
  std::string problem;
  decoder = codecs::OpenImage(file, use, problem);
  // After a refusal decoder is null, so Width, Height, ReadRgbRow and the Fault without an
  // argument must not be called.
  return decoder ? std::string() : Fault(problem);
}

std::string Input::Fault(const std::string& problem) const {
  if (file.Failed())
    return TrUtf8("Datei %s kann nicht gelesen werden: %s!",
                  {name, platform::posix::Reason(file.Error(), platform::posix::Access::kRead)});
  // The problem follows the name: " ist keine ...", ": beschädigte ...".
  return TrUtf8("Datei %s%s", {name, problem});
}

std::string Output::Open(const std::string& path, codecs::OutputFormat format,
                         const codecs::OutputImage& image) {
  name_ = OutputName(path);
  if (!file_.Create(path))
    return TrUtf8("Datei %s kann nicht angelegt werden: %s!",
                  {name_, platform::posix::Reason(file_.Error())});
  encoder_ = codecs::CreateEncoder(format, file_, image);
  if (encoder_) return {};
  // WriteFailed runs after Discard, here and in Finish, so it relies on file_ still holding its
  // error by then.
  file_.Discard();
  return WriteFailed();
}

bool Output::Finish(bool written, codecs::ImageEncoder& last) {
  // The order matters: the encoder finishes before the file is committed, and the first failure
  // skips the rest, so a file with missing rows is not put in its place. Without encoder_ no file
  // was opened, and last alone decides.
  if (written && last.Finish() && (!encoder_ || file_.Commit())) return true;
  file_.Discard();
  Error(WriteFailed());
  return false;
}

int Output::Fail(const std::string& why) {
  file_.Discard();
  Error(why);
  return kFailed;
}

std::string Output::WriteFailed() const {
  const int error = file_.Error();
  if (error == 0) return TrUtf8("Fehler beim Schreiben von %s!", name_);
  return TrUtf8("Fehler beim Schreiben von %s: %s!", {name_, platform::posix::Reason(error)});
}

}  // namespace cli
