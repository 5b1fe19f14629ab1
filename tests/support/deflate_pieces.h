// Rows through the PNG writer's row coder and back through zlib, the reference: what the
// row coder's test and the codec fuzzer both check.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "codecs/row_deflate.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// Rows coded as one piece with pixels of `step` bytes. Each row is given from a copy of its
// own, exactly its size, which is overwritten once coded: a copy reaching outside its row
// shows.
inline Bytes DeflateRows(const std::vector<Bytes>& rows, std::size_t step) {
  std::size_t raw = 0;
  for (const Bytes& row : rows) raw += row.size() + 1;
  Bytes out(codecs::detail::RowDeflater::Capacity(raw), 0xEE);
  codecs::detail::RowDeflater deflater(step);
  deflater.Start(out.data());
  for (const Bytes& row : rows) {
    Bytes copy = row;
    deflater.AddRow(copy.data(), copy.size());
    std::fill(copy.begin(), copy.end(), std::uint8_t{0x55});
  }
  out.resize(deflater.Finish());
  return out;
}

// The rows as the stream holds them: each behind its filter byte, 0.
inline Bytes RawRows(const std::vector<Bytes>& rows) {
  Bytes raw;
  for (const Bytes& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  return raw;
}

// The raw bytes of a stream of pieces, or what zlib made of it up to a fault, and whether it
// ended there. A piece is never the last block: the stream ends only with the empty last
// block added here. Room for one byte more than `raw`, so that one too many shows.
inline Bytes InflatePieces(Bytes stream, std::size_t raw, bool& ended) {
  stream.insert(stream.end(), {0x03, 0x00});
  Bytes out(raw + 1);
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = stream.data();
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  ended = inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

}  // namespace testsupport
