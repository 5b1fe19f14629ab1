// Copies bytes into memory that another core reads next, past the caches where the
// processor has streaming stores: a normal store to a line that core still holds waits for
// the line to come back first. Whole lines go straight to memory, so `to` is 16-byte
// aligned (line-aligned, for whole lines); the writer fences before it hands the bytes over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace codecs {

inline void HandOver(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
#if defined(__x86_64__)
  std::size_t k = 0;
  for (; k + 64 <= n; k += 64) {
    for (std::size_t q = 0; q < 64; q += 16) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + q),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + q)));
    }
  }
  std::memcpy(to + k, from + k, n - k);
#else
  std::memcpy(to, from, n);
#endif
}

// Orders the streaming stores before the store that hands the bytes over.
inline void FenceHandOvers() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
}

}  // namespace codecs
