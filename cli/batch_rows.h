// A batch's rows on their way to the encoder: coded as they are built where the encoder
// codes groups of rows itself, else kept for the writer to hand over one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "codecs/image.h"

namespace cli {

class BatchRows {
 public:
  // Before a slot's first batch is built, by the thread that builds it (so that its
  // memory lies near that core); nothing is made again later.
  void Prepare(codecs::ParallelCoding* coding, std::uint32_t rows, std::size_t rowBytes) {
    rowBytes_ = rowBytes;
    if (coding != nullptr && !coder_) coder_ = coding->MakeCoder(rows);
    if (coding == nullptr && !rows_)
      rows_ = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t{rows} * rowBytes);
  }
  // Where row r is built: the builder's own row where it is coded at once.
  std::uint8_t* Place(std::uint32_t r, std::uint8_t* own) {
    return coder_ ? own : rows_.get() + std::size_t{r} * rowBytes_;
  }
  void Built(const std::uint8_t* row) {
    if (coder_) coder_->Add(row);
  }
  void Close() {
    if (coder_) coded_ = coder_->Close();
  }
  // The batch's count rows, in order.
  bool Write(codecs::ImageEncoder& encoder, std::uint32_t count) const {
    if (coder_) return encoder.Coding()->WriteCoded(coded_);
    for (std::uint32_t r = 0; r < count; ++r)
      if (!encoder.WriteRow(rows_.get() + std::size_t{r} * rowBytes_)) return false;
    return true;
  }

 private:
  std::size_t rowBytes_ = 0;
  std::unique_ptr<std::uint8_t[]> rows_;
  std::unique_ptr<codecs::RowCoder> coder_;
  std::span<const std::uint8_t> coded_;  // kept by the coder
};

}  // namespace cli
