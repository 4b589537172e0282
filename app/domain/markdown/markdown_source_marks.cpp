#include "domain/markdown/markdown_source_marks.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "domain/markdown/front_matter.h"
#include "domain/markdown/math_syntax.h"
#include "domain/markdown/table_segmentation.h"

namespace vessa::markdown_marks {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The byte just after `units` UTF-16 code units counted from `from`.
std::size_t advanceUtf16(std::string_view text, std::size_t from, std::size_t units) {
  std::size_t byte = from;
  while (units > 0 && byte < text.size()) {
    const auto lead = static_cast<unsigned char>(text[byte]);
    const std::size_t width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    units -= std::min<std::size_t>(units, width == 4 ? 2 : 1);
    byte = std::min(text.size(), byte + width);
  }
  return byte;
}

std::string placeholder(char kind, std::size_t index) {
  return std::string("# ") + kBlockMark + kind + std::to_string(index) + kBlockMark;
}

}  // namespace

std::size_t utf16Units(std::string_view bytes) {
  std::size_t units = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}


const void* inlineMathNodeMark() {
  static const int mark = 0;
  return &mark;
}

std::string PreparedSource::restore(std::string_view text, bool escaped) const {
  if (text.find_first_of(std::string_view("\x01\x02\x03\x04", 4)) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kOpenMark || c == kCloseMark) {
      if (!escaped) out += '\\';
      continue;
    }
    if (c == kBracketMark) {
      out += '[';
      continue;
    }
    if (c != kBlockMark) {
      out += c;
      continue;
    }
    const std::size_t end = text.find(kBlockMark, i + 1);
    const std::size_t index =
        end == std::string_view::npos || end < i + 3 ? blocks.size()
                                                      : std::strtoul(std::string(text.substr(i + 2, end - i - 2)).c_str(), nullptr, 10);
    if (index >= blocks.size()) {
      out += kReplacement;
      continue;
    }
    if (out.ends_with("# ")) out.resize(out.size() - 2);
    out += blocks[index].source;
    i = end;
  }
  return out;
}

const TakenBlock* PreparedSource::placeholderBlock(std::string_view headingText) const {
  if (headingText.size() < 4 || headingText.front() != kBlockMark || headingText.back() != kBlockMark) return nullptr;
  const std::string digits(headingText.substr(2, headingText.size() - 3));
  if (digits.find_first_not_of("0123456789") != std::string::npos) return nullptr;
  const std::size_t index = std::strtoul(digits.c_str(), nullptr, 10);
  return index < blocks.size() ? &blocks[index] : nullptr;
}

PreparedSource prepareMarkdownSource(std::string_view source, bool documentMode) {
  std::string text = decodeUtf8Lenient(source);
  // A lone carriage return ends a line for the parser; as a line feed it
  // ends one for the scanners and the heading sources too. NUL is U+FFFD
  // in markdown; replaced here, it keeps source columns those of the text
  // the parser reads.
  if (text.find_first_of(std::string_view("\x01\x02\x03\x04\r\0", 6)) != std::string::npos) {
    std::string repaired;
    repaired.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == kOpenMark || c == kCloseMark || c == kBlockMark || c == kBracketMark || c == '\0') {
        repaired += kReplacement;
      } else if (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
        repaired += '\n';
      } else {
        repaired += c;
      }
    }
    text = std::move(repaired);
  }

  PreparedSource prepared;
  std::string& out = prepared.text;
  out.reserve(text.size());
  std::optional<std::u16string> wide;
  auto wideText = [&]() -> const std::u16string& {
    if (!wide) wide = toUtf16(text);
    return *wide;
  };

  std::size_t position = 0;
  std::size_t utf16Position = 0;
  // Copies the rest of the current line with its line feed.
  auto copyThroughLineEnd = [&]() {
    std::size_t lineEnd = text.find('\n', position);
    lineEnd = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
    const std::string_view piece = std::string_view(text).substr(position, lineEnd - position);
    out += piece;
    utf16Position += utf16Units(piece);
    position = lineEnd;
  };
  // Replaces the source up to the block's end with its placeholder.
  auto takeBlock = [&](char kind, std::size_t utf16End, std::u16string_view blockText) {
    const std::size_t byteEnd = advanceUtf16(text, position, utf16End - utf16Position);
    out += placeholder(kind, prepared.blocks.size());
    prepared.blocks.push_back(TakenBlock{fromUtf16(blockText), text.substr(position, byteEnd - position)});
    position = byteEnd;
    utf16Position = utf16End;
    copyThroughLineEnd();
  };

  if (documentMode && (text.starts_with("---") || text.starts_with("+++"))) {
    if (const auto frontMatter = scanFrontMatter(wideText())) takeBlock(kFrontMatterKind, frontMatter->end, frontMatter->text);
  }

  std::string openFence;
  while (position < text.size()) {
    std::size_t lineEnd = text.find('\n', position);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string_view line = std::string_view(text).substr(position, lineEnd - position);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view marker = markdownFenceMarker(trimLeadingWhiteSpace(line));
    if (!marker.empty()) {
      if (openFence.empty()) {
        openFence = std::string(marker);
      } else if (marker.front() == openFence.front() && marker.size() >= openFence.size()) {
        openFence.clear();
      }
    } else if (openFence.empty() && (line.starts_with("$$") || line.starts_with("\\["))) {
      const auto block = scanMathBlock(wideText(), utf16Position);
      if (block && block->closed) {
        takeBlock(kMathBlockKind, block->end, block->tex);
        continue;
      }
    }
    copyThroughLineEnd();
  }

  // cmark-gfm copies a "[^" label by the columns of its brackets, so a label
  // whose "]" is on a later line loses its text (and splits characters).
  // Only a plain label closed on its own line stays a footnote reference:
  // no code span, autolink, HTML, math or escape can hide its "]". An
  // escaped caret opens one too, since the escape leaves a "^" text.
  std::size_t backslashes = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    const bool escaped = backslashes % 2 == 1;
    backslashes = 0;
    if (escaped && (c == '(' || c == ')')) {
      out[i - 1] = c == '(' ? kOpenMark : kCloseMark;
    } else if (!escaped && c == '[' && (out.compare(i + 1, 1, "^") == 0 || out.compare(i + 1, 2, "\\^") == 0)) {
      const std::size_t labelStart = out[i + 1] == '^' ? i + 2 : i + 3;
      const std::size_t stop = out.find_first_of(std::string_view("[]\\`<$\n\r", 9), labelStart);
      if (stop == std::string::npos || out[stop] != ']') out[i] = kBracketMark;
    }
  }
  return prepared;
}

}  // namespace vessa::markdown_marks
