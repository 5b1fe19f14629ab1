// JPEG through libjpeg-turbo. Its errors end in error_exit, which would call exit(): here
// it jumps back to the small function that made the call. Those functions and the
// callbacks hold no locals with destructors, so no C++ frame is jumped over.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "codecs/internal.h"

namespace codecs::detail {

namespace {

constexpr const char* kTruncated = platform::TrNoop(": unvollständige JPEG-Datei!");

// A progressive picture is held as coefficients, about two bytes a sample.
long JpegMemory(std::uint64_t whole) {
  return static_cast<long>(6 * whole + (64 << 20));
}
// A progressive file may repeat scans without end; real files have a few dozen.
constexpr int kMaxScans = 1000;

struct JpegRead {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_source_mgr src{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  Input* in = nullptr;
  bool truncated = false;
  bool tooManyScans = false;
  int code = 0;       // the message code of the error, or of the warning that stopped reading
  int parameter = 0;  // its first number
  std::array<std::uint8_t, 65536> buffer{};
};

JpegRead* State(j_common_ptr cinfo) {
  return static_cast<JpegRead*>(cinfo->client_data);
}

void OnError(j_common_ptr cinfo) {
  JpegRead* s = State(cinfo);
  s->code = cinfo->err->msg_code;
  s->parameter = cinfo->err->msg_parm.i[0];
  std::longjmp(s->jump, 1);
}

// The warnings of data that end early or are corrupt, after which libjpeg goes on with grey
// or wrong pixels. Extraneous bytes before a marker lose none, and a bad ICC profile is not
// read here.
bool DataLost(int code) {
  switch (code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
      return true;
    default:
      return false;
  }
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  ++cinfo->err->num_warnings;
  // The reader stops at once: a picture whose data end early is refused, and refused before
  // the rest of it is made up.
  if (DataLost(cinfo->err->msg_code)) OnError(cinfo);
}

bool Lossless(int marker) {
  return marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
}

void OnProgress(j_common_ptr cinfo) {
  JpegRead* s = State(cinfo);
  if (s->cinfo.input_scan_number > kMaxScans) {
    s->tooManyScans = true;
    ERREXIT(cinfo, JERR_NOTIMPL);
  }
}

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  JpegRead* s = State(reinterpret_cast<j_common_ptr>(cinfo));
  std::size_t got = s->in->Read(s->buffer.data(), s->buffer.size());
  if (got == 0) {
    // The end before the end marker: libjpeg goes on with a made-up one and gray pixels,
    // the reader refuses the file.
    s->truncated = true;
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    got = 2;
  }
  s->src.next_input_byte = s->buffer.data();
  s->src.bytes_in_buffer = got;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  JpegRead* s = State(reinterpret_cast<j_common_ptr>(cinfo));
  while (count > 0) {
    if (s->src.bytes_in_buffer == 0) FillInput(cinfo);
    const std::size_t n = std::min(static_cast<std::size_t>(count), s->src.bytes_in_buffer);
    s->src.next_input_byte += n;
    s->src.bytes_in_buffer -= n;
    count -= static_cast<long>(n);
    if (s->truncated) return;
  }
}

void TermSource(j_decompress_ptr) {}

// Fails only on a library mismatch or no memory.
bool Create(JpegRead* s) {
  if (setjmp(s->jump)) return false;
  jpeg_create_decompress(&s->cinfo);
  return true;
}

bool ReadHeader(JpegRead* s) {
  if (setjmp(s->jump)) return false;
  jpeg_read_header(&s->cinfo, TRUE);
  return true;
}

bool StartDecompress(JpegRead* s, bool grey) {
  if (setjmp(s->jump)) return false;
  s->cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&s->cinfo);
  return true;
}

bool ReadScanline(JpegRead* s, JSAMPROW row) {
  if (setjmp(s->jump)) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(&s->cinfo, rows, 1) == 1;
}

// Reads on to the end marker.
bool FinishDecompress(JpegRead* s) {
  if (setjmp(s->jump)) return false;
  return jpeg_finish_decompress(&s->cinfo) == TRUE;
}

class JpegDecoder final : public ImageDecoder {
 public:
  JpegDecoder(std::unique_ptr<Input> in, Use use, std::uint64_t whole)
      : in_(std::move(in)), use_(use), whole_(whole) {}
  ~JpegDecoder() override {
    if (created_) jpeg_destroy_decompress(&s_->cinfo);
  }
  bool Open(std::string& problem);
  bool ReadRow(std::uint8_t* row) override;
  bool ReadDepthRow(std::uint16_t* row) override;

 private:
  std::string Explain() const;
  // The next scanline into row_.
  bool ReadSamples();

  std::unique_ptr<Input> in_;
  Use use_;
  std::uint64_t whole_;
  std::unique_ptr<JpegRead> s_ = std::make_unique<JpegRead>();
  bool created_ = false;
  bool grey_ = false;
  bool failed_ = false;
  RowConverter convert_;
  std::vector<std::uint8_t> row_;
};

std::string JpegDecoder::Explain() const {
  if (in_->Failed()) return kReadError;
  if (s_->truncated) return kTruncated;
  if (s_->tooManyScans) return platform::TrNoop(": beschädigte JPEG-Datei (zu viele Scans)!");
  if (s_->code == JERR_OUT_OF_MEMORY || s_->code == JERR_NO_BACKING_STORE) return kNoMemory;
  if (s_->code == JERR_IMAGE_TOO_BIG || s_->code == JERR_EMPTY_IMAGE) return kBadSize;
  if (s_->code == JWRN_HIT_MARKER || s_->code == JWRN_JPEG_EOF) return kTruncated;
  if (s_->code == JERR_BAD_PRECISION)
    return platform::TrUtf8(": %s-Bit-JPEG-Dateien werden nicht unterstützt!",
                            std::to_string(s_->parameter));
  if (s_->code == JERR_SOF_UNSUPPORTED) {
    return Lossless(s_->parameter)
               ? platform::TrNoop(": verlustfreie JPEG-Dateien werden nicht unterstützt!")
               : platform::TrNoop(": hierarchische JPEG-Dateien werden nicht unterstützt!");
  }
  return platform::TrNoop(": beschädigte JPEG-Datei!");
}

bool JpegDecoder::Open(std::string& problem) {
  JpegRead* s = s_.get();
  s->in = in_.get();
  s->cinfo.err = jpeg_std_error(&s->err);
  s->err.error_exit = OnError;
  s->err.emit_message = OnMessage;
  s->cinfo.client_data = s;
  if (!Create(s)) {
    problem = kNoMemory;
    return false;
  }
  created_ = true;
  s->cinfo.mem->max_memory_to_use = JpegMemory(whole_);
  s->src.init_source = InitSource;
  s->src.fill_input_buffer = FillInput;
  s->src.skip_input_data = SkipInput;
  s->src.resync_to_restart = jpeg_resync_to_restart;
  s->src.term_source = TermSource;
  s->cinfo.src = &s->src;
  s->progress.progress_monitor = OnProgress;
  s->cinfo.progress = &s->progress;

  if (!ReadHeader(s) || s->truncated) {
    problem = Explain();
    return false;
  }
  info_.format = Format::kJpeg;
  info_.width = s->cinfo.image_width;
  info_.height = s->cinfo.image_height;
  if (info_.width == 0 || info_.height == 0 || info_.width > kMaxWidth) {
    problem = kBadSize;
    return false;
  }
  const J_COLOR_SPACE space = s->cinfo.jpeg_color_space;
  if (space == JCS_CMYK || space == JCS_YCCK) {
    problem = platform::TrNoop(": CMYK-JPEG-Dateien werden nicht unterstützt!");
    return false;
  }
  if (jpeg_has_multiple_scans(&s->cinfo) && std::uint64_t{info_.width} * info_.height > whole_) {
    problem = TooBigWhole(whole_);
    return false;
  }
  grey_ = space == JCS_GRAYSCALE;
  Samples samples;
  samples.channels = grey_ ? 1 : 3;
  convert_.Start(samples, use_, info_);
  if (!StartDecompress(s, grey_) || s->truncated) {
    problem = Explain();
    return false;
  }
  row_.resize(std::size_t{info_.width} * static_cast<std::size_t>(samples.channels));
  return true;
}

bool JpegDecoder::ReadSamples() {
  if (failed_) return false;  // libjpeg is not called again after an error
  if (s_->cinfo.output_scanline >= s_->cinfo.output_height) {
    problem_ = platform::TrNoop(": beschädigte JPEG-Datei (mehr Zeilen verlangt als vorhanden)!");
    return false;
  }
  if (!ReadScanline(s_.get(), row_.data()) || s_->truncated ||
      (s_->cinfo.output_scanline == s_->cinfo.output_height &&
       (!FinishDecompress(s_.get()) || s_->truncated))) {
    problem_ = Explain();
    failed_ = true;
    return false;
  }
  return true;
}

bool JpegDecoder::ReadRow(std::uint8_t* row) {
  if (!ReadSamples()) return false;
  convert_.ConvertBytes(info_.width, row_.data(), row);
  return true;
}

bool JpegDecoder::ReadDepthRow(std::uint16_t* row) {
  if (!ReadSamples()) return false;
  convert_.ConvertBytes(info_.width, row_.data(), row);
  return true;
}

}  // namespace

std::unique_ptr<ImageDecoder> OpenJpeg(std::unique_ptr<Input> in, Use use, std::uint64_t whole,
                                       std::string& problem) {
  auto decoder = std::make_unique<JpegDecoder>(std::move(in), use, whole);
  if (!decoder->Open(problem)) return nullptr;
  return decoder;
}

}  // namespace codecs::detail
