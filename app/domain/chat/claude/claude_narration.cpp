#include "domain/chat/claude/claude_narration.h"

#include <array>
#include <cstdint>
#include <memory>

#include <simdjson.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vessa {
namespace {

// Reads a protocol-buffer message from `bytes`, anything indexable by
// position: a span, or a signature decoded only where it is read.
template <class Bytes>
class ProtoReader {
 public:
  ProtoReader(const Bytes& bytes, std::size_t begin, std::size_t end) : bytes_(bytes), position_(begin), end_(end) {}

  bool atEnd() const { return position_ >= end_; }
  std::size_t remaining() const { return end_ - position_; }
  std::size_t position() const { return position_; }

  std::optional<std::uint64_t> readVarint() {
    std::uint64_t value = 0;
    for (int index = 0; index < 10; ++index) {
      if (atEnd()) return std::nullopt;
      const unsigned char byte = bytes_[position_++];
      if (index == 9 && byte > 1) return std::nullopt;
      value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
      if (byte < 0x80) return value;
    }
    return std::nullopt;
  }

  bool skip(std::size_t count) {
    if (count > remaining()) return false;
    position_ += count;
    return true;
  }

 private:
  const Bytes& bytes_;
  std::size_t position_;
  std::size_t end_;
};

// Where a value lies in the data: [begin, end).
struct ByteRange {
  std::size_t begin;
  std::size_t end;
};

template <class Bytes>
std::optional<ByteRange> fieldRange(const Bytes& bytes, ByteRange within, int field, bool allowTruncatedValue) {
  ProtoReader<Bytes> reader(bytes, within.begin, within.end);
  while (!reader.atEnd()) {
    const auto key = reader.readVarint();
    if (!key || *key == 0) return std::nullopt;
    switch (*key % 8) {
      case 0:
        if (!reader.readVarint()) return std::nullopt;
        break;
      case 1:
        if (!reader.skip(8)) return std::nullopt;
        break;
      case 5:
        if (!reader.skip(4)) return std::nullopt;
        break;
      case 2: {
        const auto length = reader.readVarint();
        // A length past what an int64 holds counts as negative.
        if (!length || *length > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        const bool wanted = (*key >> 3) == static_cast<std::uint64_t>(field);
        const std::size_t start = reader.position();
        if (*length <= reader.remaining()) {
          reader.skip(static_cast<std::size_t>(*length));
          if (wanted) return ByteRange{start, reader.position()};
          break;
        }
        if (wanted && allowTruncatedValue && reader.remaining() >= 1) return ByteRange{start, within.end};
        return std::nullopt;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

constexpr std::int8_t kNotBase64 = -1;
constexpr std::int8_t kPadding = -2;

// Both alphabets at once; '=' is dropped wherever it stands.
constexpr std::array<std::int8_t, 256> kSignatureDigits = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(kNotBase64);
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t i = 0; i < kDigits.size(); ++i) table[static_cast<unsigned char>(kDigits[i])] = static_cast<std::int8_t>(i);
  table['+'] = table['-'] = 62;
  table['/'] = table['_'] = 63;
  table['='] = kPadding;
  return table;
}();

// The most bytes `digits` base64 digits decode to.
std::size_t decodedCapacity(std::size_t digits) { return digits / 4 * 3 + 3; }

// Standard or URL-safe base64 with padding anywhere or nowhere, decoded as
// strictly as the standard decoder does once the padding is put right: a
// lone last digit or stray low bits refuse the text. In one pass into `out`
// (decodedCapacity bytes), since signatures run to kilobytes on every
// thinking item; the decoded length, or none.
std::optional<std::size_t> decodeSignature(std::string_view text, unsigned char* out) {
  const std::int8_t* const table = kSignatureDigits.data();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = in + text.size();
  unsigned char* cursor = out;
  std::uint32_t group = 0;
  int digits = 0;
  while (in < end) {
    // Whole groups of four digits go at once; padding and the tail one by one.
    if (digits == 0) {
      while (end - in >= 4) {
        const std::int8_t a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
        if ((a | b | c | d) < 0) break;
        const std::uint32_t whole = static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 |
                                    static_cast<std::uint32_t>(c) << 6 | static_cast<std::uint32_t>(d);
        cursor[0] = static_cast<unsigned char>(whole >> 16);
        cursor[1] = static_cast<unsigned char>(whole >> 8 & 0xFF);
        cursor[2] = static_cast<unsigned char>(whole & 0xFF);
        cursor += 3;
        in += 4;
      }
      if (in == end) break;
    }
    const std::int8_t value = table[*in++];
    if (value == kPadding) continue;
    if (value == kNotBase64) return std::nullopt;
    group = group << 6 | static_cast<std::uint32_t>(value);
    if (++digits == 4) {
      *cursor++ = static_cast<unsigned char>(group >> 16);
      *cursor++ = static_cast<unsigned char>(group >> 8 & 0xFF);
      *cursor++ = static_cast<unsigned char>(group & 0xFF);
      group = 0;
      digits = 0;
    }
  }
  if (digits == 1) return std::nullopt;
  if (digits == 2) {
    if ((group & 0xF) != 0) return std::nullopt;
    *cursor++ = static_cast<unsigned char>(group >> 4);
  } else if (digits == 3) {
    if ((group & 0x3) != 0) return std::nullopt;
    *cursor++ = static_cast<unsigned char>(group >> 10);
    *cursor++ = static_cast<unsigned char>(group >> 2 & 0xFF);
  }
  return static_cast<std::size_t>(cursor - out);
}

}  // namespace

std::optional<std::span<const unsigned char>> lengthDelimitedField(std::span<const unsigned char> bytes, int field,
                                                                    bool allowTruncatedValue) {
  const auto range = fieldRange(bytes, {0, bytes.size()}, field, allowTruncatedValue);
  if (!range) return std::nullopt;
  return bytes.subspan(range->begin, range->end - range->begin);
}

namespace {

// The tag found by walking `bytes` (a span or a lazily decoded signature).
template <class Bytes>
std::optional<std::string> tagIn(const Bytes& bytes, std::size_t size) {
  const auto outer = fieldRange(bytes, {0, size}, 2, true);
  if (!outer) return std::nullopt;
  const auto inner = fieldRange(bytes, *outer, 1, false);
  if (!inner) return std::nullopt;
  const auto tag = fieldRange(bytes, *inner, 8, false);
  if (!tag) return std::nullopt;
  std::string text(tag->end - tag->begin, '\0');
  for (std::size_t at = tag->begin; at < tag->end; ++at) text[at - tag->begin] = static_cast<char>(bytes[at]);
  if (!simdjson::validate_utf8(text.data(), text.size())) return std::nullopt;
  return text;
}

// How many of the first bytes are base64 digits of either alphabet, sixteen
// at a time: a table lookup per byte cost as much as decoding them. May stop
// short of the last few digits.
std::size_t leadingDigits(std::string_view text) {
  std::size_t at = 0;
#if defined(__SSE2__)
  const auto inRange = [](__m128i offset, char span) {
    return _mm_cmpeq_epi8(_mm_subs_epu8(offset, _mm_set1_epi8(span)), _mm_setzero_si128());
  };
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    // Lower case folds the letters onto 'a'..'z'; nothing else lands there.
    const __m128i letter = inRange(_mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a')), 25);
    const __m128i digit = inRange(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), 9);
    const __m128i sign = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')),
                                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('/'))),
                                      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')),
                                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'))));
    const auto valid = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), sign)));
    if (valid != 0xFFFF) return at + static_cast<unsigned>(__builtin_ctz(~valid));
  }
#endif
  return at;
}

// A signature of digits only, perhaps padded at its end (as every one Claude
// writes is), checked in one pass and decoded only at the few bytes the walk
// reads; the tag sits in the first hundred bytes of kilobytes. It decodes to
// what the full decoder gives.
class LazySignature {
 public:
  // None when the text takes the full decoder: padding inside it, a byte
  // outside both alphabets.
  static std::optional<LazySignature> of(std::string_view text) {
    const std::int8_t* const table = kSignatureDigits.data();
    std::size_t digits = leadingDigits(text);
    while (digits < text.size() && table[static_cast<unsigned char>(text[digits])] >= 0) ++digits;
    for (std::size_t at = digits; at < text.size(); ++at) {
      if (text[at] != '=') return std::nullopt;
    }
    return LazySignature(text.substr(0, digits));
  }

  // Whether the full decoder takes the digits: no lone last digit, no bits
  // the last group does not hold.
  bool valid() const {
    switch (digits_.size() % 4) {
      case 1: return false;
      case 2: return (digitAt(digits_.size() - 1) & 0xF) == 0;
      case 3: return (digitAt(digits_.size() - 1) & 0x3) == 0;
      default: return true;
    }
  }
  std::size_t size() const {
    constexpr std::size_t kTailBytes[] = {0, 0, 1, 2};
    return digits_.size() / 4 * 3 + kTailBytes[digits_.size() % 4];
  }
  unsigned char operator[](std::size_t at) const {
    const std::size_t first = at / 3 * 4;
    std::uint32_t group = 0;
    for (std::size_t i = first; i < first + 4; ++i) {
      group = group << 6 | (i < digits_.size() ? static_cast<std::uint32_t>(digitAt(i)) : 0);
    }
    return static_cast<unsigned char>(group >> (16 - 8 * (at % 3)) & 0xFF);
  }

 private:
  explicit LazySignature(std::string_view digits) : digits_(digits) {}
  std::int8_t digitAt(std::size_t at) const { return kSignatureDigits[static_cast<unsigned char>(digits_[at])]; }

  std::string_view digits_;
};

}  // namespace

std::optional<std::string> claudeSignatureTag(std::string_view signature) {
  if (const auto lazy = LazySignature::of(signature)) {
    if (!lazy->valid()) return std::nullopt;
    return tagIn(*lazy, lazy->size());
  }
  // Not zeroed first: every byte read back was written by the decoder.
  const auto decoded = std::make_unique_for_overwrite<unsigned char[]>(decodedCapacity(signature.size()));
  const auto length = decodeSignature(signature, decoded.get());
  if (!length) return std::nullopt;
  return tagIn(std::span<const unsigned char>(decoded.get(), *length), *length);
}

}  // namespace vessa
