// JPEG output through libjpeg-turbo: RGB at quality 95 with every colour sample kept (4:4:4),
// row by row. libjpeg's errors end in error_exit, which jumps back to the small function that
// made the call; those functions hold no locals with destructors, so no C++ frame is jumped
// over. A failed write of the sink is such an error.
#include <array>
#include <csetjmp>
#include <cstdio>
#include <vector>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "codecs/internal.h"

namespace codecs::detail {

namespace {

constexpr int kQuality = 95;

struct JpegWrite {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_destination_mgr dest{};
  std::jmp_buf jump{};
  platform::ByteSink* sink = nullptr;
  bool created = false;
  std::array<std::uint8_t, 65536> buffer{};
};

JpegWrite* State(j_common_ptr cinfo) {
  return static_cast<JpegWrite*>(cinfo->client_data);
}

void OnError(j_common_ptr cinfo) {
  std::longjmp(State(cinfo)->jump, 1);
}

// Warnings only: the writer has none that lose data.
void OnMessage(j_common_ptr, int) {}

void InitDestination(j_compress_ptr cinfo) {
  JpegWrite* s = State(reinterpret_cast<j_common_ptr>(cinfo));
  s->dest.next_output_byte = s->buffer.data();
  s->dest.free_in_buffer = s->buffer.size();
}

// The buffer is full: all of it goes to the sink.
boolean EmptyBuffer(j_compress_ptr cinfo) {
  JpegWrite* s = State(reinterpret_cast<j_common_ptr>(cinfo));
  if (!s->sink->Write(s->buffer.data(), s->buffer.size()))
    ERREXIT(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_WRITE);
  InitDestination(cinfo);
  return TRUE;
}

// The end: what is left in the buffer.
void TermDestination(j_compress_ptr cinfo) {
  JpegWrite* s = State(reinterpret_cast<j_common_ptr>(cinfo));
  const std::size_t used = s->buffer.size() - s->dest.free_in_buffer;
  if (used > 0 && !s->sink->Write(s->buffer.data(), used))
    ERREXIT(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_WRITE);
}

bool Create(JpegWrite* s) {
  if (setjmp(s->jump)) return false;
  jpeg_create_compress(&s->cinfo);
  s->created = true;
  return true;
}

// The parameters and the markers before the rows; false where the picture is too large
// for the format or the sink fails.
bool Start(JpegWrite* s, const OutputImage& image) {
  if (setjmp(s->jump)) return false;
  jpeg_compress_struct& c = s->cinfo;
  c.image_width = image.width;
  c.image_height = image.height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, kQuality, TRUE);
  for (int i = 0; i < c.num_components; ++i) {
    c.comp_info[i].h_samp_factor = 1;
    c.comp_info[i].v_samp_factor = 1;
  }
  // Optimised Huffman tables would hold the whole picture's coefficients for a second pass.
  c.optimize_coding = FALSE;
  c.density_unit = 1;  // dots per inch
  c.X_density = static_cast<UINT16>(image.dpi);
  c.Y_density = static_cast<UINT16>(image.dpi);
  jpeg_start_compress(&c, TRUE);
  return true;
}

bool WriteScanline(JpegWrite* s, JSAMPROW row) {
  if (setjmp(s->jump)) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_write_scanlines(&s->cinfo, rows, 1) == 1;
}

bool FinishCompress(JpegWrite* s) {
  if (setjmp(s->jump)) return false;
  jpeg_finish_compress(&s->cinfo);
  return true;
}

class JpegEncoder final : public ImageEncoder {
 public:
  JpegEncoder(platform::ByteSink& sink, const OutputImage& image)
      : image_(image), row_(image.kind == PixelKind::kIndexed ? 3 * std::size_t{image.width} : 0) {
    s_->sink = &sink;
  }
  ~JpegEncoder() override {
    if (s_->created) jpeg_destroy_compress(&s_->cinfo);
  }
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  bool Open() {
    JpegWrite* s = s_.get();
    s->cinfo.err = jpeg_std_error(&s->err);
    s->err.error_exit = OnError;
    s->err.emit_message = OnMessage;
    s->cinfo.client_data = s;
    if (!Create(s)) return false;
    s->dest.init_destination = InitDestination;
    s->dest.empty_output_buffer = EmptyBuffer;
    s->dest.term_destination = TermDestination;
    s->cinfo.dest = &s->dest;
    return Start(s, image_);
  }

  bool WriteRow(const std::uint8_t* row) override {
    // libjpeg is not called again after an error.
    if (failed_) return false;
    // libjpeg only reads the rows it is given, though its type says otherwise.
    std::uint8_t* rgb = const_cast<std::uint8_t*>(row);
    if (image_.kind == PixelKind::kIndexed) {
      rgb = row_.data();
      for (std::uint32_t x = 0; x < image_.width; ++x) {
        const Rgb8 c = image_.palette[row[x]];
        rgb[3 * x] = c.R;
        rgb[3 * x + 1] = c.G;
        rgb[3 * x + 2] = c.B;
      }
    }
    failed_ = !WriteScanline(s_.get(), rgb);
    return !failed_;
  }

  bool Finish() override {
    if (failed_) return false;
    failed_ = !FinishCompress(s_.get());
    return !failed_;
  }

 private:
  std::unique_ptr<JpegWrite> s_ = std::make_unique<JpegWrite>();
  OutputImage image_;
  std::vector<std::uint8_t> row_;  // an indexed row's colours
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<ImageEncoder> CreateJpeg(platform::ByteSink& sink, const OutputImage& image) {
  if (image.width > kMaxJpegSide || image.height > kMaxJpegSide || image.dpi > 65535)
    return nullptr;
  auto encoder = std::make_unique<JpegEncoder>(sink, image);
  if (!encoder->Open()) return nullptr;
  return encoder;
}

}  // namespace codecs::detail
