// What the command line's runs share: their exit codes, their message line, and the input
// and output files with the messages, in the user's language, for whatever goes wrong.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/image.h"
#include "platform/posix/host_files.h"

namespace cli {

inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;  // an input refused or the output failed
inline constexpr int kBadUsage = 2;

// "orbel3d: " and the text, a line on standard error.
void Error(const std::string& utf8);

// A picture's size as the messages give it: "640x480".
std::string Size(std::uint64_t width, std::uint64_t height);

// An indexed row's colours, three bytes a pixel.
void IndexedToRgb(const codecs::Palette& palette, const std::uint8_t* indices, std::uint32_t width,
                  std::uint8_t* rgb);

// An input file and its decoder.
struct Input {
  platform::posix::HostInput file;
  std::unique_ptr<codecs::ImageDecoder> decoder;
  std::string name;

  std::uint32_t Width() const { return decoder->Info().width; }
  std::uint32_t Height() const { return decoder->Info().height; }
  // The next row as RGB, whatever the picture stores.
  bool ReadRgbRow(std::uint8_t* rgb);

  // Empty when the header is read, else the message.
  std::string Open(const std::string& path, codecs::Use use);
  // The header read (again) from where the file stands; empty, else the message.
  std::string Start(codecs::Use use);
  // The message after a refused header or a failed row: the file's read error with its
  // reason, else what the decoder found wrong with the data.
  std::string Fault(const std::string& problem) const;
  std::string Fault() const { return Fault(decoder->Problem()); }

 private:
  std::vector<std::uint8_t> indices_;  // an indexed row before its colours
};

// The output file and its encoder. The file takes its place only in Finish.
class Output {
 public:
  // Makes the file and the encoder, which writes the header; else the message, and nothing
  // is left.
  std::string Open(const std::string& path, codecs::OutputFormat format,
                   const codecs::OutputImage& image);
  codecs::ImageEncoder* Encoder() { return encoder_.get(); }
  // After the rows, all of them written when written: the last encoder finished (the file's
  // own, or one in front of it) and the file, where one was opened, in its place. Else
  // false, nothing left of the file and the message of the failed write given.
  bool Finish(bool written, codecs::ImageEncoder& last);
  // kFailed after a failed read: nothing left of the file, and the message given.
  int Fail(const std::string& why);

 private:
  // The message after a failed write: the reason where the file's calls failed (an encoder
  // may refuse a picture by itself).
  std::string WriteFailed() const;

  platform::posix::HostOutput file_;
  std::unique_ptr<codecs::ImageEncoder> encoder_;
  std::string name_;
};

}  // namespace cli
