/*
 * Splits a diff into lines once and stores for each its place in the text, its kind and its width
 * in columns. Painters then look lines up by index without scanning the text again. The column
 * count is a cheap estimate that picks the few lines worth a real layout.
 */
#include "state/chat_bubbles/diff_view_model.h"

#include <glib.h>

#include <algorithm>

namespace vessa {

DiffLineKind diffLineKind(std::string_view line) {
  // Tested before the single signs, which would otherwise claim file headers as added or removed
  // lines.
  if (line.starts_with("+++ ") || line.starts_with("--- ")) return DiffLineKind::header;
  if (line.starts_with('+')) return DiffLineKind::added;
  if (line.starts_with('-')) return DiffLineKind::removed;
  if (line.starts_with("@@")) return DiffLineKind::hunk;
  return DiffLineKind::context;
}

std::size_t diffLineColumns(std::string_view line) {
  constexpr std::size_t tabStop = 8;
  std::size_t columns = 0;
  const char* at = line.data();
  const char* end = line.data() + line.size();
  while (at < end) {
    const auto byte = static_cast<unsigned char>(*at);
    if (byte < 0x80) {
      // A tab moves to the next stop even from a stop: column 3 goes to 8, column 8 to 16.
      columns = byte == '\t' ? (columns / tabStop + 1) * tabStop : columns + 1;
      ++at;
      continue;
    }
    // Invalid bytes count one column each, as their replacement glyph does.
    const gunichar character = g_utf8_get_char_validated(at, end - at);
    // GLib returns these two values for an invalid and an incomplete sequence. Stepping one byte
    // keeps the loop moving.
    if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2)) {
      ++columns;
      ++at;
      continue;
    }
    columns += g_unichar_iswide(character) ? 2 : 1;
    at = g_utf8_next_char(at);
  }
  return columns;
}

DiffViewModel::DiffViewModel(std::string diffText) : text_(std::move(diffText)) {
  std::string_view text(text_);
  lines_.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t begin = 0;
  while (true) {
    const std::size_t feed = text.find('\n', begin);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    // The piece after a final line feed is no line of the diff.
    if (feed == std::string_view::npos && begin == text.size()) break;
    const auto line = text.substr(begin, end - begin);
    // Stores an offset, not a view, so lines stay right when the model is copied or moved.
    lines_.push_back(Line{begin, line.size(), diffLineKind(line), diffLineColumns(line)});
    if (feed == std::string_view::npos) break;
    begin = feed + 1;
  }
}

std::string_view DiffViewModel::lineText(std::size_t index) const {
  // The index is not checked, and the view lives only as long as the model's text.
  return std::string_view(text_).substr(lines_[index].begin, lines_[index].length);
}

std::vector<std::size_t> DiffViewModel::widestLineCandidates(std::size_t count) const {
  std::vector<std::size_t> indexes(lines_.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  // Limited first, as the sort's middle iterator must not pass the end. Lines with equal columns
  // come in no fixed order.
  count = std::min(count, indexes.size());
  std::partial_sort(indexes.begin(), indexes.begin() + static_cast<std::ptrdiff_t>(count), indexes.end(),
                    [&](std::size_t a, std::size_t b) { return lines_[a].columns > lines_[b].columns; });
  indexes.resize(count);
  return indexes;
}

}  // namespace vessa
