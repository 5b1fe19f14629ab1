// Netpbm by hand: PBM, PGM and PPM raw and plain, PAM; PPM and PAM out.
#include <charconv>
#include <cstdio>
#include <string_view>
#include <vector>

#include "codecs/internal.h"
#include "platform/i18n.h"

namespace codecs::detail {

namespace {

constexpr const char* kBadHeader =
    platform::TrNoop(": beschädigte Netpbm-Datei (Kopf fehlerhaft)!");
constexpr const char* kBadMaxval =
    platform::TrNoop(": Netpbm-Datei mit ungültigem Maxval (erlaubt 1 bis 65535)!");
constexpr const char* kAboveMaxval =
    platform::TrNoop(": beschädigte Netpbm-Datei (Wert über Maxval)!");
constexpr const char* kTruncated = platform::TrNoop(": unvollständige Netpbm-Datei!");

bool IsSpace(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

class NetpbmDecoder final : public ImageDecoder {
 public:
  NetpbmDecoder(std::unique_ptr<Input> in, Use use) : in_(std::move(in)), use_(use) {}
  bool Open(std::string& problem);
  bool ReadRow(std::uint8_t* row) override { return Deliver(row); }
  bool ReadDepthRow(std::uint16_t* row) override { return Deliver(row); }

 private:
  // The next row's samples into samples16_, and converted into row.
  bool ReadSamples();
  template <class Out>
  bool Deliver(Out* row);
  // The first digit after blanks and comments, for header numbers and plain samples alike;
  // false at the end or on anything else.
  bool FirstDigit(std::uint8_t& c);
  // A decimal number of the header after blanks and comments; false if there is none.
  bool HeaderNumber(std::uint32_t& value);
  bool PamHeader(std::string& problem);
  // A plain sample: a decimal number (or one digit 0/1 for plain PBM).
  bool PlainSample(std::uint32_t& value, bool oneDigit);
  bool Fail(const char* text) {
    problem_ = in_->Failed() ? kReadError : text;
    return false;
  }

  std::unique_ptr<Input> in_;
  Use use_;
  char kind_ = '1';  // the digit after P
  bool plain_ = false, bits_ = false;
  Samples samples_;
  RowConverter convert_;
  std::vector<std::uint8_t> raw_;         // a raw row as stored
  std::vector<std::uint16_t> samples16_;  // a row of samples
};

bool NetpbmDecoder::FirstDigit(std::uint8_t& c) {
  for (;;) {
    if (!in_->Byte(c)) return false;
    if (c == '#') {
      while (c != '\n' && c != '\r')
        if (!in_->Byte(c)) return false;
      continue;
    }
    if (!IsSpace(c)) break;
  }
  return c >= '0' && c <= '9';
}

bool NetpbmDecoder::HeaderNumber(std::uint32_t& value) {
  std::uint8_t c = 0;
  if (!FirstDigit(c)) return false;
  std::uint64_t v = 0;
  for (;;) {
    v = 10 * v + (c - '0');
    if (v > 0xFFFFFFFFu) return false;
    if (!in_->Byte(c)) break;
    if (c < '0' || c > '9') {
      // One blank ends the number; for a raw file the samples follow it.
      if (!IsSpace(c) && c != '#') return false;
      if (c == '#') {
        while (c != '\n' && c != '\r')
          if (!in_->Byte(c)) break;
      }
      break;
    }
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

// PAM header lines: WIDTH, HEIGHT, DEPTH, MAXVAL, TUPLTYPE, ENDHDR; # comments.
bool NetpbmDecoder::PamHeader(std::string& problem) {
  std::uint32_t width = 0, height = 0, depth = 0, maxval = 0;
  bool haveWidth = false, haveHeight = false, haveDepth = false, haveMaxval = false;
  std::string tuple;
  std::uint8_t c = 0;
  if (!in_->Byte(c) || !IsSpace(c)) {
    problem = kBadHeader;
    return false;
  }
  for (;;) {
    std::string line;
    for (;;) {
      if (!in_->Byte(c)) {
        problem = in_->Failed() ? kReadError : kBadHeader;
        return false;
      }
      if (c == '\n') break;
      if (line.size() > 1000) {
        problem = kBadHeader;
        return false;
      }
      line += static_cast<char>(c);
    }
    std::string_view rest = line;
    while (!rest.empty() && IsSpace(static_cast<std::uint8_t>(rest.front()))) rest.remove_prefix(1);
    while (!rest.empty() && IsSpace(static_cast<std::uint8_t>(rest.back()))) rest.remove_suffix(1);
    if (rest.empty() || rest.front() == '#') continue;
    const std::size_t gap = rest.find_first_of(" \t");
    const std::string_view key = rest.substr(0, gap);
    std::string_view value = gap == std::string_view::npos ? std::string_view{} : rest.substr(gap);
    while (!value.empty() && IsSpace(static_cast<std::uint8_t>(value.front())))
      value.remove_prefix(1);
    if (key == "ENDHDR") break;
    auto number = [&](std::uint32_t& out, bool& have) {
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
      have = ec == std::errc{} && end == value.data() + value.size();
      return have;
    };
    bool ok = true;
    if (key == "WIDTH") {
      ok = number(width, haveWidth);
    } else if (key == "HEIGHT") {
      ok = number(height, haveHeight);
    } else if (key == "DEPTH") {
      ok = number(depth, haveDepth);
    } else if (key == "MAXVAL") {
      ok = number(maxval, haveMaxval);
    } else if (key == "TUPLTYPE") {
      if (!tuple.empty()) tuple += ' ';
      tuple += value;
    }
    if (!ok) {
      problem = kBadHeader;
      return false;
    }
  }
  if (!haveWidth || !haveHeight || !haveDepth || !haveMaxval) {
    problem = kBadHeader;
    return false;
  }
  if (tuple.empty()) {
    static constexpr const char* kByDepth[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB",
                                               "RGB_ALPHA"};
    if (depth >= 1 && depth <= 4) tuple = kByDepth[depth];
  }
  struct Tuple {
    std::string_view name;
    std::uint32_t depth;
  };
  static constexpr Tuple kTuples[] = {
      {"BLACKANDWHITE", 1},       {"GRAYSCALE", 1},       {"RGB", 3},
      {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4}};
  bool known = false;
  for (const Tuple& t : kTuples) {
    if (t.name == tuple) {
      if (t.depth != depth) {
        problem = platform::TrNoop(": beschädigte Netpbm-Datei (DEPTH passt nicht zum TUPLTYPE)!");
        return false;
      }
      known = true;
    }
  }
  if (!known) {
    problem = platform::TrUtf8(
        ": PAM-Tupeltyp \"%s\" wird nicht unterstützt (nur BLACKANDWHITE, GRAYSCALE, RGB und "
        "_ALPHA)!",
        tuple.substr(0, 40));
    return false;
  }
  info_.width = width;
  info_.height = height;
  samples_.channels = static_cast<int>(depth);
  samples_.maxval = maxval;
  if (maxval == 0 || maxval > 65535) {
    problem = kBadMaxval;
    return false;
  }
  return true;
}

bool NetpbmDecoder::Open(std::string& problem) {
  std::uint8_t magic = 0, digit = 0;
  in_->Byte(magic);
  in_->Byte(digit);
  kind_ = static_cast<char>(digit);
  info_.format = Format::kNetpbm;
  if (kind_ == '7') {
    if (!PamHeader(problem)) return false;
  } else {
    plain_ = kind_ <= '3';
    bits_ = kind_ == '1' || kind_ == '4';
    samples_.channels = kind_ == '3' || kind_ == '6' ? 3 : 1;
    std::uint32_t width = 0, height = 0, maxval = 1;
    if (!HeaderNumber(width) || !HeaderNumber(height) || (!bits_ && !HeaderNumber(maxval))) {
      problem = in_->Failed() ? kReadError : kBadHeader;
      return false;
    }
    info_.width = width;
    info_.height = height;
    if (width == 0 || height == 0 || width > kMaxWidth) {
      problem = kBadSize;
      return false;
    }
    if (maxval == 0 || maxval > 65535) {
      problem = kBadMaxval;
      return false;
    }
    samples_.maxval = maxval;
  }
  if (info_.width == 0 || info_.height == 0 || info_.width > kMaxWidth) {
    problem = kBadSize;
    return false;
  }
  convert_.Start(samples_, use_, info_);
  const std::size_t count = std::size_t{info_.width} * static_cast<std::size_t>(samples_.channels);
  samples16_.resize(count);
  if (!plain_) {
    raw_.resize(bits_ ? (info_.width + 7) / 8 : count * (samples_.maxval > 255 ? 2 : 1));
  }
  return true;
}

bool NetpbmDecoder::PlainSample(std::uint32_t& value, bool oneDigit) {
  std::uint8_t c = 0;
  if (!FirstDigit(c)) return false;
  if (oneDigit) {
    value = c - '0';
    return true;
  }
  std::uint32_t v = c - '0';
  for (;;) {
    if (!in_->Byte(c) || IsSpace(c)) break;
    if (c < '0' || c > '9' || v > 65535) return false;
    v = 10 * v + (c - '0');
  }
  value = v;
  return true;
}

bool NetpbmDecoder::ReadSamples() {
  const std::size_t count = samples16_.size();
  std::uint16_t* s = samples16_.data();
  const std::uint32_t maxval = samples_.maxval;
  if (plain_) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t v = 0;
      if (!PlainSample(v, bits_)) return Fail(kTruncated);
      if (v > maxval) return Fail(kAboveMaxval);
      s[i] = static_cast<std::uint16_t>(v);
    }
  } else {
    if (in_->Read(raw_.data(), raw_.size()) != raw_.size()) return Fail(kTruncated);
    const std::uint8_t* r = raw_.data();
    if (bits_) {
      for (std::size_t i = 0; i < count; ++i) s[i] = (r[i / 8] >> (7 - i % 8)) & 1u;
    } else if (maxval > 255) {
      for (std::size_t i = 0; i < count; ++i)
        s[i] = static_cast<std::uint16_t>(r[2 * i] << 8 | r[2 * i + 1]);
    } else {
      for (std::size_t i = 0; i < count; ++i) s[i] = r[i];
    }
    if (!bits_ && maxval != 255 && maxval != 65535) {
      for (std::size_t i = 0; i < count; ++i)
        if (s[i] > maxval) return Fail(kAboveMaxval);
    }
  }
  // PBM: 1 is black.
  if (bits_) {
    for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<std::uint16_t>(1 - s[i]);
  }
  return true;
}

template <class Out>
bool NetpbmDecoder::Deliver(Out* row) {
  if (!ReadSamples()) return false;
  const std::uint16_t* s = samples16_.data();
  convert_.Convert(
      info_.width, [s](std::size_t i) { return std::uint32_t{s[i]}; }, row);
  return true;
}

// --- writing ---

class NetpbmEncoder final : public ImageEncoder {
 public:
  NetpbmEncoder(platform::ByteSink& sink, const OutputImage& image)
      : sink_(sink), image_(image), row_(3 * std::size_t{image.width}) {}
  bool Start(OutputFormat format) {
    std::array<char, 160> text{};
    const int n =
        format == OutputFormat::kPpm
            ? std::snprintf(text.data(), text.size(), "P6\n%u %u\n255\n", image_.width,
                            image_.height)
            : std::snprintf(text.data(), text.size(),
                            "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
                            image_.width, image_.height);
    return sink_.Write(reinterpret_cast<const std::uint8_t*>(text.data()),
                       static_cast<std::size_t>(n));
  }
  bool WriteRow(const std::uint8_t* row) override {
    if (image_.kind == PixelKind::kRgb) return sink_.Write(row, row_.size());
    std::uint8_t* out = row_.data();
    for (std::uint32_t x = 0; x < image_.width; ++x) {
      const Rgb8 c = image_.palette[row[x]];
      out[3 * x] = c.R;
      out[3 * x + 1] = c.G;
      out[3 * x + 2] = c.B;
    }
    return sink_.Write(out, row_.size());
  }
  bool Finish() override { return true; }

 private:
  platform::ByteSink& sink_;
  OutputImage image_;
  std::vector<std::uint8_t> row_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenNetpbm(std::unique_ptr<Input> in, Use use, std::string& problem) {
  auto decoder = std::make_unique<NetpbmDecoder>(std::move(in), use);
  if (!decoder->Open(problem)) return nullptr;
  return decoder;
}

std::unique_ptr<ImageEncoder> CreateNetpbm(OutputFormat format, platform::ByteSink& sink,
                                           const OutputImage& image) {
  auto encoder = std::make_unique<NetpbmEncoder>(sink, image);
  if (!encoder->Start(format)) return nullptr;
  return encoder;
}

}  // namespace codecs::detail
