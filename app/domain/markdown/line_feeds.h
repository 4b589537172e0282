#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vessa {

// Calls `each` with the offset of every line feed of `text`, in order.
// Sixteen bytes (else eight) are tested at a time: in code of short lines a
// search call per line costs more than reading the whole text.
template <class Each>
void forEachLineFeed(std::string_view text, Each&& each) {
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i lineFeeds16 = _mm_set1_epi8('\n');
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeeds16)));
    for (; found != 0; found &= found - 1) each(at + static_cast<std::size_t>(std::countr_zero(found)));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t lineFeeds = 0x0A0A0A0A0A0A0A0AULL;
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    for (; at + sizeof(std::uint64_t) <= text.size(); at += sizeof(std::uint64_t)) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, sizeof word);
      const std::uint64_t diff = word ^ lineFeeds;
      // The high bit of each byte that was a line feed, and of no other.
      std::uint64_t found = ~(((diff & low7) + low7) | diff | low7);
      for (; found != 0; found &= found - 1) each(at + static_cast<std::size_t>(std::countr_zero(found)) / 8);
    }
  }
  for (; at < text.size(); ++at) {
    if (text[at] == '\n') each(at);
  }
}

inline std::size_t countLineFeeds(std::string_view text) {
  std::size_t count = 0;
  forEachLineFeed(text, [&](std::size_t) { ++count; });
  return count;
}

}  // namespace vessa
