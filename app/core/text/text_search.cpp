#include "core/text/text_search.h"

#include <string.h>

#include <array>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vessa {
namespace {

// A rough rank of how often a byte occurs in prompts, code and tool output;
// higher is more common. Candidates are places where two of the needle's
// bytes match, so the two rarest give the fewest false ones ("truncated" is
// looked for by its "u" and "c", not by its "t" and "d").
constexpr std::uint8_t commonnessOf(unsigned char byte) {
  constexpr std::string_view kLettersRarestFirst = "zqxjkvbpygfwmucldhrsnioate";
  if (byte == ' ') return 40;
  if (byte >= 'a' && byte <= 'z') {
    return static_cast<std::uint8_t>(10 + kLettersRarestFirst.find(static_cast<char>(byte)));
  }
  if ((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return 8;
  if (byte == '\n' || byte == '"' || byte == '/' || byte == '.' || byte == ',' || byte == '_' || byte == '-') return 9;
  return byte < 0x80 ? 5 : 2;
}

// Looked up per needle byte on every search, so computed once.
constexpr auto kCommonness = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) table[byte] = commonnessOf(static_cast<unsigned char>(byte));
  return table;
}();

// The two places of the needle whose bytes are compared first.
struct ProbePair {
  std::size_t first;
  std::size_t second;
};

ProbePair rarestPair(std::string_view needle) {
  const auto rank = [&](std::size_t at) { return kCommonness[static_cast<unsigned char>(needle[at])]; };
  std::size_t rarest = 0;
  for (std::size_t at = 1; at < needle.size(); ++at) {
    if (rank(at) < rank(rarest)) rarest = at;
  }
  // The second is the rarest byte unlike the first: the same byte twice
  // would test a place twice on one condition ("aaab").
  std::optional<std::size_t> second;
  for (std::size_t at = 0; at < needle.size(); ++at) {
    if (needle[at] != needle[rarest] && (!second || rank(at) < rank(*second))) second = at;
  }
  return {rarest, second.value_or(rarest == 0 ? needle.size() - 1 : 0)};
}

#if defined(__x86_64__)
// The build targets processors without AVX2, so its searches are chosen
// when the program starts.
bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

// Searches places [0, size - needle.size()]; the last ones, fewer than a
// block, go to memmem.
using Search = const char* (*)(const char* text, std::size_t size, std::string_view needle, ProbePair probes);

const char* findRest(const char* text, std::size_t size, std::size_t at, std::string_view needle) {
  return static_cast<const char*>(memmem(text + at, size - at, needle.data(), needle.size()));
}

#if defined(__x86_64__)
// Thirty-two places a step.
__attribute__((target("avx2"))) const char* findCandidatesAvx2(const char* text, std::size_t size,
                                                                std::string_view needle, ProbePair probes) {
  const __m256i first = _mm256_set1_epi8(needle[probes.first]);
  const __m256i second = _mm256_set1_epi8(needle[probes.second]);
  const std::size_t span = needle.size() - 1;
  std::size_t at = 0;
  for (; at + span + 32 <= size; at += 32) {
    const __m256i firsts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + probes.first));
    const __m256i seconds = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + probes.second));
    auto mask = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(firsts, first), _mm256_cmpeq_epi8(seconds, second))));
    for (; mask != 0; mask &= mask - 1) {
      const char* candidate = text + at + static_cast<unsigned>(__builtin_ctz(mask));
      if (memcmp(candidate, needle.data(), needle.size()) == 0) return candidate;
    }
  }
  return findRest(text, size, at, needle);
}
#endif

#if defined(__SSE2__)
// Sixteen places at a time: on the texts searched here (tool outputs,
// prompts) this runs about twice as fast as memmem, which looks at every
// place in turn.
const char* findCandidatesSse2(const char* text, std::size_t size, std::string_view needle, ProbePair probes) {
  const __m128i first = _mm_set1_epi8(needle[probes.first]);
  const __m128i second = _mm_set1_epi8(needle[probes.second]);
  const std::size_t span = needle.size() - 1;
  std::size_t at = 0;
  for (; at + span + 16 <= size; at += 16) {
    const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + probes.first));
    const __m128i seconds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + probes.second));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(firsts, first), _mm_cmpeq_epi8(seconds, second))));
    for (; mask != 0; mask &= mask - 1) {
      const char* candidate = text + at + static_cast<unsigned>(__builtin_ctz(mask));
      if (memcmp(candidate, needle.data(), needle.size()) == 0) return candidate;
    }
  }
  return findRest(text, size, at, needle);
}
#endif

const char* findPlaceByPlace(const char* text, std::size_t size, std::string_view needle, ProbePair) {
  return findRest(text, size, 0, needle);
}

Search chooseSearch() {
#if defined(__x86_64__)
  if (hasAvx2()) return findCandidatesAvx2;
#endif
#if defined(__SSE2__)
  return findCandidatesSse2;
#else
  return findPlaceByPlace;
#endif
}

const char* findLineEndBytewise(const char* at, const char* end) {
  for (; at < end; ++at) {
    if (*at == '\n' || *at == '\r') return at;
  }
  return nullptr;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i lineBreaksAvx2(const char* from) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')),
                         _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r')));
}

__attribute__((target("avx2"))) inline std::uint64_t lineBreakMaskAvx2(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32);
}

// A hundred and twenty-eight bytes a step, tested at once: lines are read
// from memory at its full rate only with several loads in flight.
__attribute__((target("avx2"))) const char* findLineEndAvx2(const char* at, const char* end) {
  for (; end - at >= 128; at += 128) {
    const __m256i first = lineBreaksAvx2(at);
    const __m256i second = lineBreaksAvx2(at + 32);
    const __m256i third = lineBreaksAvx2(at + 64);
    const __m256i fourth = lineBreaksAvx2(at + 96);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(first, second), _mm256_or_si256(third, fourth));
    if (_mm256_testz_si256(any, any)) continue;
    if (const std::uint64_t low = lineBreakMaskAvx2(first, second)) return at + __builtin_ctzll(low);
    return at + 64 + __builtin_ctzll(lineBreakMaskAvx2(third, fourth));
  }
  for (; end - at >= 32; at += 32) {
    if (const auto found = static_cast<std::uint32_t>(_mm256_movemask_epi8(lineBreaksAvx2(at)))) {
      return at + __builtin_ctz(found);
    }
  }
  return findLineEndBytewise(at, end);
}
#endif

#if defined(__SSE2__)
const char* findLineEndSse2(const char* at, const char* end) {
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i carriageReturn = _mm_set1_epi8('\r');
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const auto found = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, carriageReturn))));
    if (found != 0) return at + __builtin_ctz(found);
  }
  return findLineEndBytewise(at, end);
}
#endif

using LineEndSearch = const char* (*)(const char*, const char*);

LineEndSearch chooseLineEndSearch() {
#if defined(__x86_64__)
  if (hasAvx2()) return findLineEndAvx2;
#endif
#if defined(__SSE2__)
  return findLineEndSse2;
#else
  return findLineEndBytewise;
#endif
}

}  // namespace

std::size_t findLineEnd(std::string_view text, std::size_t from) {
  static const LineEndSearch search = chooseLineEndSearch();
  if (from >= text.size()) return std::string_view::npos;
  const char* found = search(text.data() + from, text.data() + text.size());
  return found == nullptr ? std::string_view::npos : static_cast<std::size_t>(found - text.data());
}

std::size_t findText(std::string_view haystack, std::string_view needle, std::size_t from) {
  static const Search search = chooseSearch();
  if (from > haystack.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  const char* text = haystack.data() + from;
  const std::size_t size = haystack.size() - from;
  if (needle.size() > size) return std::string_view::npos;
  const void* found = nullptr;
  if (needle.size() == 1) {
    found = memchr(text, needle.front(), size);
  } else if (size < needle.size() + 32) {
    // Shorter than one block: choosing probes would cost more than it saves.
    found = findPlaceByPlace(text, size, needle, {});
  } else {
    found = search(text, size, needle, rarestPair(needle));
  }
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - haystack.data());
}

}  // namespace vessa
