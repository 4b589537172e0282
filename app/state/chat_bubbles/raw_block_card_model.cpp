/*
 * Records the byte offset at which each line starts, so that line and visible answer without
 * scanning the body again. The views that line returns point into body_ and last only as long as
 * it does.
 */
#include "state/chat_bubbles/raw_block_card_model.h"

#include <algorithm>
#include <cmath>

namespace vessa {

RawBlockLines::RawBlockLines(std::string body) : body_(std::move(body)) {
  std::size_t start = 0;
  while (true) {
    // "a\n\nb" gives starts 0, 2 and 3. An empty body still has one line, and a final newline adds
    // an empty one.
    starts_.push_back(start);
    auto end = body_.find('\n', start);
    std::size_t stop = end == std::string::npos ? body_.size() : end;
    longest_ = std::max(longest_, stop - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

std::string_view RawBlockLines::line(std::size_t index) const {
  if (index >= starts_.size()) return {};
  std::size_t start = starts_[index];
  std::size_t stop = index + 1 < starts_.size() ? starts_[index + 1] - 1 : body_.size();
  std::string_view text(body_.data() + start, stop - start);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

RawBlockLines::Range RawBlockLines::visible(double top, double height, double lineHeight) const {
  if (lineHeight <= 0 || height <= 0) return {};
  double first = std::floor(std::max(0.0, top) / lineHeight);
  // With 20 px lines, a band from 30 to 70 gives [1, 4).
  double last = std::ceil((std::max(0.0, top) + height) / lineHeight);
  // The minimum is taken before the cast, since converting a double too large for size_t is
  // undefined.
  auto clamp = [this](double value) { return static_cast<std::size_t>(std::min<double>(value, count())); };
  return {clamp(first), clamp(last)};
}

}  // namespace vessa
