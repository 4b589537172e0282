/*
 * Finds where control sequences end in terminal output and turns the parameter text of a colour
 * sequence into numbers. The stream asks sequenceEnd first and looksLikePartialSequence only when
 * no end was found, to choose between carrying the tail over and letting the ESC through as plain
 * output. The parsed items are then walked with sgrItemSpan setting the length of each step.
 */
#include "terminal/sgr_stream.h"

#include <algorithm>

#include "terminal/terminal_contrast.h"

namespace vessa {
namespace {

bool isParameterByte(char c) { return c >= 0x20 && c <= 0x3F; }
bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

// Larger numbers mean nothing to a colour sequence; they only must not wrap.
constexpr int kNumberCeiling = 1'000'000;

}  // namespace

// An unfinished sequence and one broken by a foreign byte both give npos.
std::size_t SgrStream::sequenceEnd(std::string_view text, std::size_t escape) {
  if (escape + 1 >= text.size() || text[escape + 1] != '[') return std::string_view::npos;
  for (std::size_t i = escape + 2; i < text.size(); ++i) {
    if (isFinalByte(text[i])) return i;
    if (!isParameterByte(text[i])) return std::string_view::npos;
  }
  return std::string_view::npos;
}

bool SgrStream::looksLikePartialSequence(std::string_view text, std::size_t escape) {
  // A lone ESC at the end may still become a sequence; returning here also keeps the next line
  // from reading past the text.
  if (escape + 1 == text.size()) return true;
  if (text[escape + 1] != '[') return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(escape + 2), text.end(), isParameterByte);
}

bool parseSgrParameters(std::string_view parameters, std::vector<int>& items, std::vector<std::string_view>& texts) {
  // Sized once and filled through pointers: this runs for every colour
  // sequence of the output.
  const auto count = static_cast<std::size_t>(std::count(parameters.begin(), parameters.end(), ';')) + 1;
  // "1;;31" gives 1, 0 and 31. The views point into the caller's text and hold only as long as it
  // does.
  items.resize(count);
  texts.resize(count);
  int* item = items.data();
  std::string_view* text = texts.data();
  const char* const begin = parameters.data();
  const char* const end = begin + parameters.size();
  const char* start = begin;
  *item = 0;
  for (const char* at = begin;; ++at) {
    if (at == end || *at == ';') {
      *text++ = std::string_view(start, static_cast<std::size_t>(at - start));
      ++item;
      if (at == end) return true;
      start = at + 1;
      *item = 0;
      continue;
    }
    // On failure the vectors are left partly filled, so the caller must not read them.
    if (*at < '0' || *at > '9') return false;
    *item = std::min(*item * 10 + (*at - '0'), kNumberCeiling);
  }
}

std::size_t sgrItemSpan(const std::vector<int>& items, std::size_t index) {
  // An incomplete colour counts as one item: in "38;5" the 38 takes one step and the 5 is then
  // read as an attribute.
  if ((items[index] != 38 && items[index] != 48) || index + 1 >= items.size()) return 1;
  if (items[index + 1] == 2 && index + 4 < items.size()) return 5;
  if (items[index + 1] == 5 && index + 2 < items.size()) return 3;
  return 1;
}

std::optional<std::uint32_t> sgrColorAt(const std::vector<int>& items, std::size_t index) {
  const std::size_t span = sgrItemSpan(items, index);
  if (span == 3) return resolveXterm256Color(items[index + 2]);
  if (span != 5) return std::nullopt;
  auto level = [&](std::size_t k) { return static_cast<std::uint32_t>(std::clamp(items[index + k], 0, 255)); };
  return 0xFF000000 | level(2) << 16 | level(3) << 8 | level(4);
}

}  // namespace vessa
