/*
 * Joins the selected pieces of a body into the text to copy. Pieces holding only icon glyphs are
 * left out, and the screen bounds of neighbouring kept pieces decide whether a line feed goes
 * between them.
 */
#include "state/markdown/line_aware_selection.h"

#include <glib.h>

#include <cstdio>

namespace vessa {

namespace {

bool privateUse(gunichar c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

// Other Unicode spaces are not listed, so they count as visible text.
bool skippedSpace(gunichar c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == 0xA0; }

// One within the other's height, 3 px either way.
bool spans(const KitRect& outer, const KitRect& inner) {
  return outer.y - inner.y < 3 && (inner.y + inner.height) - (outer.y + outer.height) < 3;
}

// Neither may span the other, so a small piece beside a tall one stays on its line. Boxes 20 high
// at y 10 and y 12 share a line; at y 10 and y 13 they do not.
bool onDifferentLines(const KitRect& a, const KitRect& b) { return !spans(a, b) && !spans(b, a); }

}  // namespace

std::string toString(const SelectedFragment& fragment) {
  std::string text;
  for (char c : fragment.text) {
    if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  std::string bounds = "null";
  if (fragment.bounds) {
    const auto& b = *fragment.bounds;
    char written[96];
    std::snprintf(written, sizeof written, "(%.1f, %.1f, %.1f, %.1f)", b.x, b.y, b.x + b.width, b.y + b.height);
    bounds = written;
  }
  return "SelectedFragment(" + text + ", " + bounds + ")";
}

bool carriesText(std::string_view text) {
  if (text.empty()) return false;
  bool sawIcon = false;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (p < end) {
    // Validated first, because g_utf8_next_char trusts the lead byte and could step past the end
    // on a cut-off sequence.
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // Broken UTF-8 is not whitespace: it is text.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return true;
    if (privateUse(c)) {
      sawIcon = true;
    } else if (!skippedSpace(c)) {
      return true;
    }
    p = g_utf8_next_char(p);
  }
  return !sawIcon;
}

std::string joinSelectedFragments(const std::vector<SelectedFragment>& fragments) {
  std::string joined;
  const SelectedFragment* previous = nullptr;
  for (const auto& fragment : fragments) {
    // A skipped piece never becomes `previous`, so the next one is compared with the last piece
    // that was joined.
    if (!carriesText(fragment.text)) continue;
    if (previous != nullptr && !previous->text.ends_with('\n') && !fragment.text.starts_with('\n') &&
        previous->bounds && fragment.bounds && onDifferentLines(*previous->bounds, *fragment.bounds)) {
      joined += '\n';
    }
    joined += fragment.text;
    previous = &fragment;
  }
  return joined;
}

}  // namespace vessa
