#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// Splits terminal output into plain runs and complete control sequences
// (ESC "[", parameter and intermediate bytes, a final byte), hands each
// colour sequence (final "m") to a rewrite and copies everything else as it
// is. A sequence cut off at the end of a chunk is carried into the next one,
// but never more than kMaxCarried characters, so a stray ESC holds back
// little. One per output stream.
class SgrStream {
 public:
  static constexpr std::size_t kMaxCarried = 64;

  // `rewrite(sequence, parameters, out)` appends the whole replacement for
  // a colour sequence, given it whole and its text between "[" and "m".
  template <typename Rewrite>
  std::string process(std::string chunk, Rewrite&& rewrite);

  bool holdsPartialSequence() const { return !pending_.empty(); }

 private:
  static std::size_t sequenceEnd(std::string_view text, std::size_t escape);
  static bool looksLikePartialSequence(std::string_view text, std::size_t escape);

  std::string pending_;
};

// The ";"-separated items of a colour sequence, as numbers (an empty item is
// 0) and as their own text. False, and nothing to rewrite, when an item has
// sub-parameters (":"), a private marker or anything else that is not a
// plain number.
bool parseSgrParameters(std::string_view parameters, std::vector<int>& items, std::vector<std::string_view>& texts);

// How many items the one at `index` takes: a 38 or 48 colour takes its
// "2" and three channels, or its "5" and index, when they are all there.
std::size_t sgrItemSpan(const std::vector<int>& items, std::size_t index);
// The colour of the 38 or 48 colour at `index`: channels clamped to 0..255,
// an index through the 256-colour table (none for palette entries).
std::optional<std::uint32_t> sgrColorAt(const std::vector<int>& items, std::size_t index);

template <typename Rewrite>
std::string SgrStream::process(std::string chunk, Rewrite&& rewrite) {
  std::string input = pending_.empty() ? std::move(chunk) : std::move(pending_) + chunk;
  pending_.clear();
  const auto* first = static_cast<const char*>(std::memchr(input.data(), '\x1b', input.size()));
  if (first == nullptr) return input;
  std::string out;
  out.reserve(input.size() + input.size() / 8);
  const std::string_view text(input);
  std::size_t position = 0;
  std::size_t escape = static_cast<std::size_t>(first - input.data());
  while (escape != std::string_view::npos) {
    out.append(text.substr(position, escape - position));
    const std::size_t end = sequenceEnd(text, escape);
    if (end != std::string_view::npos) {
      if (text[end] == 'm') {
        rewrite(text.substr(escape, end + 1 - escape), text.substr(escape + 2, end - escape - 2), out);
      } else {
        out.append(text.substr(escape, end + 1 - escape));
      }
      position = end + 1;
    } else if (text.size() - escape <= kMaxCarried && looksLikePartialSequence(text, escape)) {
      pending_.assign(text.substr(escape));
      return out;
    } else {
      out.push_back('\x1b');
      position = escape + 1;
    }
    const auto* next = position < text.size()
                           ? static_cast<const char*>(std::memchr(text.data() + position, '\x1b', text.size() - position))
                           : nullptr;
    escape = next == nullptr ? std::string_view::npos : static_cast<std::size_t>(next - text.data());
  }
  out.append(text.substr(position));
  return out;
}

}  // namespace vessa
