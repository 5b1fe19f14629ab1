// A batch's rows on their way to the encoder: coded as they are built where the encoder
// codes groups of rows itself, else kept for the writer to hand over one by one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "codecs/image.h"

namespace cli {

// The rows of a batch: where the encoder's groups hold several rows, a group, so the bytes
// do not depend on the number of threads; else about 64 KiB of rows of rowBytes (a
// hand-over between the stages costs microseconds, a row far less).
inline std::uint32_t RowsOfBatch(const codecs::ParallelCoding* coding, std::size_t rowBytes) {
  constexpr std::size_t kBatchBytes = 64 << 10;
  constexpr std::uint32_t kMostBatchRows = 32;
  const std::uint32_t group = coding != nullptr ? std::max(1u, coding->GroupRows()) : 1;
  if (group > 1) return group;
  return static_cast<std::uint32_t>(
      std::clamp<std::size_t>(kBatchBytes / std::max<std::size_t>(1, rowBytes), 1, kMostBatchRows));
}

// The batches of `height` rows, `rows` a batch.
inline std::uint64_t BatchCount(std::uint32_t height, std::uint32_t rows) {
  return (std::uint64_t{height} + rows - 1) / rows;
}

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
  // Row r built elsewhere: coded, or copied to its place.
  void Add(std::uint32_t r, const std::uint8_t* row) {
    if (coder_)
      coder_->Add(row);
    else
      std::memcpy(rows_.get() + std::size_t{r} * rowBytes_, row, rowBytes_);
  }
  void Close() {
    if (coder_) coded_ = coder_->Close();
  }
  // The batch's count rows, in order, rowDone told of each as it is written (a coded
  // group's rows after the group).
  template <class RowDone>
  bool Write(codecs::ImageEncoder& encoder, std::uint32_t count, RowDone rowDone) const {
    if (coder_) {
      if (!encoder.Coding()->WriteCoded(coded_)) return false;
      for (std::uint32_t r = 0; r < count; ++r) rowDone();
      return true;
    }
    for (std::uint32_t r = 0; r < count; ++r) {
      if (!encoder.WriteRow(rows_.get() + std::size_t{r} * rowBytes_)) return false;
      rowDone();
    }
    return true;
  }
  bool Write(codecs::ImageEncoder& encoder, std::uint32_t count) const {
    return Write(encoder, count, [] {});
  }

 private:
  std::size_t rowBytes_ = 0;
  std::unique_ptr<std::uint8_t[]> rows_;
  std::unique_ptr<codecs::RowCoder> coder_;
  std::span<const std::uint8_t> coded_;  // kept by the coder
};

}  // namespace cli
