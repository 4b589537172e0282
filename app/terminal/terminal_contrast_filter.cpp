/*
 * Replaces foreground colours that have too little contrast with the background in force. Each
 * colour sequence reaches rewriteSgr, which parses it, lets applyBackground update the colour
 * state, decides whether anything must change and only then writes a new sequence. The state
 * carries over between sequences and chunks, so output has to arrive in order. setColors replaces
 * the surface colours and leaves the program's state alone.
 */
#include "terminal/terminal_contrast_filter.h"

#include <algorithm>
#include <charconv>

namespace vessa {
namespace {

// Writes ";"-joined items after a sequence's "[".
class ItemWriter {
 public:
  explicit ItemWriter(std::string& out) : out_(out) {}
  void item(std::string_view text) {
    if (!first_) out_.push_back(';');
    first_ = false;
    out_.append(text);
  }
  void number(unsigned value) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    item(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  void readable(std::uint32_t color) {
    item("38");
    item("2");
    for (int shift : {16, 8, 0}) number((color >> shift) & 0xFF);
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// Only as an item of its own: a 7 among a colour's channels is no attribute.
bool hasReverseVideo(const std::vector<int>& items) {
  for (std::size_t i = 0; i < items.size(); i += sgrItemSpan(items, i)) {
    if (items[i] == 7) return true;
  }
  return false;
}

}  // namespace

void TerminalContrastFilter::setColors(std::uint32_t background, std::optional<std::uint32_t> defaultForeground) {
  background_ = background;
  defaultForeground_ = defaultForeground;
}

std::string TerminalContrastFilter::process(std::string chunk) {
  return stream_.process(std::move(chunk),
                         [this](std::string_view sequence, std::string_view parameters, std::string& out) {
                           rewriteSgr(sequence, parameters, out);
                         });
}

std::uint32_t TerminalContrastFilter::readableOn(std::uint32_t foreground, std::uint32_t background) {
  // Programs redraw with the same few colours; the search is done once each.
  const std::uint32_t slot = ((foreground * 0x9E3779B1u) ^ (background * 0x85EBCA77u)) >> (32 - kReadableCacheBits);
  // The hash picks one of 512 slots, and a colliding pair overwrites what is there. Both colours
  // are compared before a hit, so a collision costs a new search but never gives a wrong colour,
  // and setColors has nothing to clear.
  auto& entry = readableCache_[slot];
  if (entry.filled && entry.foreground == foreground && entry.background == background) return entry.readable;
  entry = {true, foreground, background, ensureReadableForeground(foreground, background, minimumContrast_)};
  return entry.readable;
}

bool TerminalContrastFilter::applyBackground() {
  bool changed = false;
  const auto& items = items_;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int item = items[i];
    // Items take effect from left to right. A 0 or 39 from the program also undoes a foreground
    // this filter wrote, so the flag falls with it.
    if (item == 0 || item == 39) {
      foregroundExplicit_ = false;
      defaultForegroundAdjusted_ = false;
    }
    if ((item >= 30 && item <= 37) || (item >= 90 && item <= 97)) {
      foregroundExplicit_ = true;
      defaultForegroundAdjusted_ = false;
    }
    if (item == 0 || item == 49 || (item >= 40 && item <= 47) || (item >= 100 && item <= 107)) {
      explicitBackground_.reset();
      changed = true;
    }
    const std::size_t span = sgrItemSpan(items, i);
    if (span > 1) {
      if (item == 38) {
        foregroundExplicit_ = true;
        defaultForegroundAdjusted_ = false;
      } else {
        // A palette index such as 48;5;4 resolves to nothing and leaves this empty, as 40 to 47
        // do; text is then checked against the surface.
        explicitBackground_ = sgrColorAt(items, i);
        changed = true;
      }
      // The loop's own step adds the last one, so a colour's channels are not read as attributes.
      i += span - 1;
    }
  }
  return changed;
}

void TerminalContrastFilter::rewriteSgr(std::string_view sequence, std::string_view parameters, std::string& out) {
  if (!parseSgrParameters(parameters, items_, itemTexts_)) {
    out.append(sequence);
    return;
  }
  // Reverse video swaps the colours; whatever was checked no longer holds.
  if (hasReverseVideo(items_)) {
    // The sequence may set colours besides the 7, so the state must still follow it.
    applyBackground();
    out.append(sequence);
    return;
  }
  // The whole sequence is applied first because a background may come after the foreground it
  // belongs to, as in 38;2;90;90;90;48;2;0;0;0.
  const bool backgroundChanged = applyBackground();
  const std::uint32_t against = explicitBackground_.value_or(background_);

  // Decided before anything is written: most sequences go out as they came.
  bool changed = false;
  for (std::size_t i = 0; i < items_.size(); i += sgrItemSpan(items_, i)) {
    if (items_[i] != 38) continue;
    const auto color = sgrColorAt(items_, i);
    changed = changed || (color && readableOn(*color, against) != *color);
  }
  enum class DefaultForeground { kept, adjusted, restored };
  auto defaultForeground = DefaultForeground::kept;
  if (defaultForeground_ && !foregroundExplicit_) {
    const bool weak = explicitBackground_ && contrastRatio(*defaultForeground_, *explicitBackground_) < minimumContrast_;
    // An adjustment made earlier still stands in the terminal; it is repeated only when the
    // background changed, since it was computed for the old one.
    if (weak && (backgroundChanged || !defaultForegroundAdjusted_)) defaultForeground = DefaultForeground::adjusted;
    // The default foreground is readable again, so the colour written for the earlier background
    // has to be taken back.
    if (!weak && defaultForegroundAdjusted_) defaultForeground = DefaultForeground::restored;
  }
  if (!changed && defaultForeground == DefaultForeground::kept) {
    out.append(sequence);
    return;
  }

  // Untouched items keep their exact spelling.
  out.append("\x1b[");
  ItemWriter writer(out);
  for (std::size_t i = 0; i < items_.size();) {
    const std::size_t span = sgrItemSpan(items_, i);
    const auto color = items_[i] == 38 ? sgrColorAt(items_, i) : std::nullopt;
    // A true colour is always written back; an index only when it changes.
    if (color && (span == 5 || readableOn(*color, against) != *color)) {
      writer.readable(readableOn(*color, against));
    } else {
      for (std::size_t k = i; k < i + span; ++k) writer.item(itemTexts_[k]);
    }
    i += span;
  }
  if (defaultForeground == DefaultForeground::adjusted) {
    // Written after the program's own items, as a 0 among them would wipe it out.
    // foregroundExplicit_ stays false, because this colour is the filter's and not the program's.
    writer.readable(readableOn(*defaultForeground_, *explicitBackground_));
    defaultForegroundAdjusted_ = true;
  }
  if (defaultForeground == DefaultForeground::restored) {
    writer.item("39");
    defaultForegroundAdjusted_ = false;
  }
  out.push_back('m');
}

}  // namespace vessa
