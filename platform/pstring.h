// The program's string: up to 255 code page 437 bytes with a length, held by value.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/cp437.h"

namespace platform {

class PString {
 public:
  static constexpr std::size_t kCapacity = 255;

  constexpr PString() = default;
  // Bytes beyond the capacity are cut off, as a string assignment in the original did.
  constexpr PString(std::string_view bytes) {
    Assign(bytes);
  }  // NOLINT(google-explicit-constructor)

  constexpr void Assign(std::string_view bytes) {
    len_ = static_cast<std::uint8_t>(std::min(bytes.size(), kCapacity));
    std::copy_n(bytes.begin(), len_, data_.begin());
  }

  constexpr std::size_t size() const { return len_; }
  constexpr bool empty() const { return len_ == 0; }
  constexpr std::string_view view() const { return {data_.data(), len_}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  constexpr char operator[](std::size_t i) const { return data_[i]; }
  constexpr char& operator[](std::size_t i) { return data_[i]; }
  constexpr std::uint8_t Byte(std::size_t i) const { return static_cast<std::uint8_t>(data_[i]); }

  constexpr PString& operator+=(std::string_view more) {
    const std::size_t n = std::min(more.size(), kCapacity - len_);
    std::copy_n(more.begin(), n, data_.begin() + len_);
    len_ = static_cast<std::uint8_t>(len_ + n);
    return *this;
  }
  constexpr PString& operator+=(char c) { return *this += std::string_view(&c, 1); }

  // The first n bytes (all when shorter).
  constexpr PString Left(std::size_t n) const { return PString(view().substr(0, n)); }

  friend constexpr PString operator+(PString a, std::string_view b) { return a += b; }
  friend constexpr bool operator==(const PString& a, const PString& b) {
    return a.view() == b.view();
  }
  friend constexpr bool operator==(const PString& a, std::string_view b) { return a.view() == b; }
  // Byte order as unsigned codes, a prefix first.
  friend constexpr std::strong_ordering operator<=>(const PString& a, const PString& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (a.Byte(i) != b.Byte(i)) return a.Byte(i) <=> b.Byte(i);
    }
    return a.size() <=> b.size();
  }

 private:
  std::uint8_t len_ = 0;
  std::array<char, kCapacity> data_{};
};

namespace detail {
template <std::size_t N>
struct Utf8Literal {
  char text[N]{};
  consteval Utf8Literal(const char (&s)[N]) { std::copy_n(s, N, text); }  // NOLINT
};

template <std::size_t N>
consteval PString LiteralToCp437(const char (&text)[N]) {
  const std::string_view utf8(text, N - 1);
  PString out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const int b = UnicodeToCp437(DecodeUtf8(utf8, pos));
    if (b < 0) throw "character not in code page 437";  // a compile-time error only
    out += static_cast<char>(b);
  }
  return out;
}
}  // namespace detail

// "Menüpunkt"_cp is the CP437 string, converted at compile time.
template <detail::Utf8Literal L>
consteval PString operator""_cp() {
  return detail::LiteralToCp437(L.text);
}

}  // namespace platform
