/*
 * Keeps the tags on a text buffer in step with the highlighting built from its text. The insert
 * and erase handlers merely widen dirty_; the owner must call retag after a change to have the
 * tags updated. retag turns the highlight segments into runs per line, compares them with lines_
 * and runs_ from the previous pass, and hands blocks of differing lines to tagLines. Offsets here
 * count characters, as the buffer does, while the segments count UTF-16 units. runs_ holds bare
 * tag pointers whose tags are kept alive by tags_.
 */
#include "ui/markdown_editor/markdown_highlight_tags.h"

#include <gtkmm/texttagtable.h>
#include <pangomm/fontdescription.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/text/utf16.h"

namespace vessa::ui {
namespace {

GdkRGBA rgbaOf(Argb color) {
  return GdkRGBA{((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                 ((color >> 24) & 0xFF) / 255.0};
}

void describe(GtkTextTag* tag, const MarkdownHighlightStyle& style) {
  std::string families;
  for (const std::string& family : style.families) families += (families.empty() ? "" : ",") + family;
  Pango::FontDescription font;
  font.set_family(families);
  // Pixels, not points, as the app's other text.
  font.set_absolute_size(style.size * PANGO_SCALE);
  font.set_weight(static_cast<Pango::Weight>(style.weight));
  font.set_style(style.italic ? Pango::STYLE_ITALIC : Pango::STYLE_NORMAL);
  const GdkRGBA foreground = rgbaOf(style.color);
  // The tag takes copies of the font and colours, so locals will do. The closing nullptr ends the
  // variadic property list.
  g_object_set(tag, "font-desc", font.gobj(), "foreground-rgba", &foreground, "strikethrough", style.strikethrough,
               nullptr);
  // An absent background or underline is left unset on the tag, rather than set to a transparent
  // colour.
  if (style.background) {
    const GdkRGBA background = rgbaOf(*style.background);
    g_object_set(tag, "background-rgba", &background, nullptr);
  }
  if (style.underlineColor) {
    const GdkRGBA underline = rgbaOf(*style.underlineColor);
    g_object_set(tag, "underline", PANGO_UNDERLINE_SINGLE, "underline-rgba", &underline, nullptr);
  }
  // GTK 3 text views have no line height: the extra part of the size goes
  // around each line.
  const int leading = static_cast<int>(std::lround(style.size * (style.lineHeight - 1)));
  // Size 14 at line height 1.5 gives a leading of 7: 3 above, 4 below, and 7 between the rows of a
  // wrapped line.
  g_object_set(tag, "pixels-above-lines", leading / 2, "pixels-below-lines", leading - leading / 2,
               "pixels-inside-wrap", leading, nullptr);
}

// GLib's conversion: the buffer's text is valid UTF-8, and this runs on
// every keystroke over the whole text.
std::u16string utf16Of(const Glib::ustring& text) {
  glong units = 0;
  const std::unique_ptr<gunichar2, decltype(&g_free)> converted(
      g_utf8_to_utf16(text.data(), static_cast<glong>(text.bytes()), nullptr, &units, nullptr), &g_free);
  // A null result means GLib could not convert the bytes, and toUtf16 does it instead.
  if (!converted) return toUtf16(text.raw());
  return std::u16string(reinterpret_cast<const char16_t*>(converted.get()), static_cast<std::size_t>(units));
}

}  // namespace

MarkdownHighlightTags::MarkdownHighlightTags(Glib::RefPtr<Gtk::TextBuffer> buffer, std::function<AppTheme()> theme)
    : buffer_(std::move(buffer)), theme_(std::move(theme)), tagOfStyle_(kMarkdownStyleCount, nullptr) {
  const AppTheme shown = theme_();
  palette_ = MarkdownPalette::of(shown.colorScheme, markdownSourceBaseStyle(shown));
  // Before the buffer's own handlers, while the offsets are still those of
  // the text before the change.
  insertConnection_ = buffer_->signal_insert().connect(
      [this](const Gtk::TextBuffer::iterator& at, const Glib::ustring& text, int bytes) {
        // The signal gives a length in bytes, but dirty_ counts characters: "é" is 2 bytes and
        // adds 1.
        noteInsert(at.get_offset(), static_cast<int>(g_utf8_strlen(text.data(), bytes)));
      },
      false);
  eraseConnection_ = buffer_->signal_erase().connect(
      [this](const Gtk::TextBuffer::iterator& start, const Gtk::TextBuffer::iterator& end) {
        noteErase(start.get_offset(), end.get_offset());
      },
      false);
  retag();
}

// The handlers capture this and the buffer may outlive this object, so they are disconnected
// before anything else goes.
MarkdownHighlightTags::~MarkdownHighlightTags() {
  insertConnection_.disconnect();
  eraseConnection_.disconnect();
  dropTags();
}

// Removing a tag from the table also takes it off the text. Afterwards runs_ still holds pointers
// to the dropped tags, so a caller that retags must set allDirty_ to keep them from being compared
// or removed.
void MarkdownHighlightTags::dropTags() {
  auto table = buffer_->get_tag_table();
  for (auto& [style, tag] : tags_) table->remove(tag);
  tags_.clear();
  std::fill(tagOfStyle_.begin(), tagOfStyle_.end(), nullptr);
}

// Looks the id up first, then searches for a tag with an equal style, and creates one if both
// fail. Ids that look alike thus share one tag, which lets their neighbouring runs merge in retag.
GtkTextTag* MarkdownHighlightTags::tagFor(MarkdownStyleId id) {
  if (GtkTextTag* known = tagOfStyle_[id]) return known;
  const MarkdownHighlightStyle& style = palette_.style(id);
  auto same = std::find_if(tags_.begin(), tags_.end(), [&](const auto& entry) { return entry.first == style; });
  if (same == tags_.end()) {
    auto tag = Gtk::TextTag::create();
    describe(tag->gobj(), style);
    buffer_->get_tag_table()->add(tag);
    same = tags_.insert(tags_.end(), {style, tag});
  }
  return tagOfStyle_[id] = same->second->gobj();
}

std::optional<MarkdownHighlightStyle> MarkdownHighlightTags::styleOf(
    const Glib::RefPtr<const Gtk::TextTag>& tag) const {
  for (const auto& [style, own] : tags_) {
    if (own->gobj() == tag->gobj()) return style;
  }
  return std::nullopt;
}

void MarkdownHighlightTags::restyle() {
  dropTags();
  const AppTheme shown = theme_();
  palette_ = MarkdownPalette::of(shown.colorScheme, markdownSourceBaseStyle(shown));
  allDirty_ = true;
  retag();
}

// Turning highlighting on or off can restyle text that was not edited, which dirty_ does not
// record, so the whole buffer is tagged again.
void MarkdownHighlightTags::setHighlight(bool highlight) {
  if (highlight == highlight_) return;
  highlight_ = highlight;
  allDirty_ = true;
  retag();
}

// Widens the one dirty range to take in the new text, and shifts its end if the insertion falls at
// or before it. With 2 to 5 dirty, inserting 3 characters at 4 gives 2 to 8; inserting 1 at 10
// gives 2 to 11, gap included.
void MarkdownHighlightTags::noteInsert(int offset, int length) {
  if (!dirty_) {
    dirty_ = {offset, offset + length};
    return;
  }
  auto& [low, high] = *dirty_;
  low = std::min(low, offset);
  high = std::max(high >= offset ? high + length : high, offset + length);
}

// Maps the dirty range to the offsets after the erasure; an end inside the erased part falls to
// its start. With 2 to 8 dirty, erasing 4 to 6 leaves 2 to 6. A first erasure records an empty
// range, which still marks the lines touching that point.
void MarkdownHighlightTags::noteErase(int start, int end) {
  const auto moved = [&](int at) { return at <= start ? at : (at >= end ? at - (end - start) : start); };
  if (!dirty_) {
    dirty_ = {start, start};
    return;
  }
  auto& [low, high] = *dirty_;
  low = std::min(moved(low), start);
  high = std::max(moved(high), start);
}

// Both ends are inclusive: an empty range at 5 marks a line spanning 0 to 5 and also the next one,
// starting at 5.
bool MarkdownHighlightTags::lineDirty(const Line& line) const {
  if (!dirty_) return false;
  // A line that only touches the changed range counts, so a line that grew
  // at its end is never taken for the same line.
  return line.start + line.length >= dirty_->first && line.start <= dirty_->second;
}

// The line's start is left out on purpose: runs are relative to it, so a line that merely moved
// down still matches. The counts are compared first, which keeps std::equal within the old line's
// runs.
bool MarkdownHighlightTags::sameRuns(const std::vector<Run>& runs, const Line& line, const Line& old) const {
  return line.length == old.length && line.runCount == old.runCount &&
         std::equal(runs.begin() + static_cast<std::ptrdiff_t>(line.firstRun),
                    runs.begin() + static_cast<std::ptrdiff_t>(line.firstRun + line.runCount),
                    runs_.begin() + static_cast<std::ptrdiff_t>(old.firstRun));
}

// Needs first <= last, both valid indexes into lines. The old tags come off the whole span before
// the new ones go on, so a tag in both sets ends up applied.
void MarkdownHighlightTags::tagLines(const std::vector<Line>& lines, const std::vector<Run>& runs,
                                     std::size_t first, std::size_t last, const std::vector<GtkTextTag*>& remove) {
  GtkTextBuffer* buffer = buffer_->gobj();
  GtkTextIter from, to;
  gtk_text_buffer_get_iter_at_offset(buffer, &from, lines[first].start);
  gtk_text_buffer_get_iter_at_offset(buffer, &to, lines[last].start + lines[last].length);
  for (GtkTextTag* tag : remove) gtk_text_buffer_remove_tag(buffer, tag, &from, &to);
  // Neighbouring runs of one tag, a line feed and the next line's text
  // most often, are put on at once.
  int start = 0, end = 0;
  GtkTextTag* tag = nullptr;
  const auto flush = [&] {
    if (!tag || start >= end) return;
    gtk_text_buffer_get_iter_at_offset(buffer, &from, start);
    gtk_text_buffer_get_iter_at_offset(buffer, &to, end);
    gtk_text_buffer_apply_tag(buffer, tag, &from, &to);
  };
  for (std::size_t index = first; index <= last; ++index) {
    const Line& line = lines[index];
    for (std::size_t r = line.firstRun; r < line.firstRun + line.runCount; ++r) {
      const int runStart = line.start + runs[r].start;
      // A run extends the pending span if it has the same tag and starts where the span ends;
      // otherwise the span is applied and a new one begins.
      if (runs[r].tag != tag || runStart != end) {
        flush();
        tag = runs[r].tag;
        start = runStart;
      }
      end = line.start + runs[r].end;
    }
  }
  flush();
}

// Hidden characters are included, so counts over the text agree with buffer offsets.
void MarkdownHighlightTags::retag() { retag(buffer_->get_text(buffer_->begin(), buffer_->end(), true)); }

void MarkdownHighlightTags::retag(const Glib::ustring& whole) {
  const std::u16string text = utf16Of(whole);
  const std::vector<MarkdownSeg> segments = buildMarkdownHighlight(text, highlight_);
  // Collected before tagFor adds tags below; a tag made in this pass is not on the text yet and
  // needs no removal.
  std::vector<GtkTextTag*> everyTag;
  for (const auto& entry : tags_) everyTag.push_back(entry.second->gobj());

  // The runs cut at line feeds, in characters.
  std::vector<Line> lines;
  std::vector<Run> runs;
  runs.reserve(segments.size() + segments.size() / 4);
  int chars = 0;
  Line line;
  for (const MarkdownSeg& segment : segments) {
    GtkTextTag* tag = tagFor(segment.style);
    int runStart = chars;
    // Runs of one tag side by side are one, so a line's runs do not depend
    // on how the build cut them, only on what they show.
    const auto addRun = [&] {
      if (chars <= runStart) return;
      // The firstRun check keeps a run from being merged into the last run of the previous line.
      if (runs.size() > line.firstRun && runs.back().tag == tag && runs.back().end == runStart - line.start) {
        runs.back().end = chars - line.start;
      } else {
        runs.push_back({runStart - line.start, chars - line.start, tag});
      }
    };
    for (std::size_t unit = segment.start; unit < segment.end; ++unit) {
      // A surrogate pair counts once, at its high half: "a😀b" is 4 units but 3 characters. The
      // running count needs the segments to cover the text in order and without gaps.
      if (!isLowSurrogate(text[unit])) ++chars;
      if (text[unit] != u'\n') continue;
      // The line feed has been counted already, so it belongs to the line it ends: "ab\ncd" gives
      // a line of 3 at 0 and one of 2 at 3.
      addRun();
      line.length = chars - line.start;
      line.runCount = runs.size() - line.firstRun;
      lines.push_back(line);
      line = Line{chars, 0, runs.size(), 0};
      runStart = chars;
    }
    addRun();
  }
  // Adds a last line that has no line feed. Text ending in a line feed gets no extra empty line,
  // and empty text has no lines at all.
  if (chars > line.start) {
    line.length = chars - line.start;
    line.runCount = runs.size() - line.firstRun;
    lines.push_back(line);
  }

  if (allDirty_) {
    if (!lines.empty()) tagLines(lines, runs, 0, lines.size() - 1, everyTag);
  } else {
    // Lines past the change keep their order from the end.
    const std::ptrdiff_t shift =
        static_cast<std::ptrdiff_t>(lines.size()) - static_cast<std::ptrdiff_t>(lines_.size());
    std::optional<std::size_t> blockStart;
    bool blockTouched = false;
    std::vector<GtkTextTag*> remove;
    const auto flushBlock = [&](std::size_t last) {
      // Typed text can take on the tags around it, which the old runs do not record, so a block
      // with a touched line has all known tags removed. Otherwise the tags of the old runs are
      // enough.
      tagLines(lines, runs, *blockStart, last, blockTouched ? everyTag : remove);
      blockStart.reset();
      blockTouched = false;
      remove.clear();
    };
    for (std::size_t index = 0; index < lines.size(); ++index) {
      const Line& now = lines[index];
      bool touched = lineDirty(now);
      bool changed = touched;
      if (!touched) {
        const bool before = !dirty_ || now.start + now.length < dirty_->first;
        const std::ptrdiff_t oldIndex = before ? static_cast<std::ptrdiff_t>(index)
                                               : static_cast<std::ptrdiff_t>(index) - shift;
        // With no old line to compare with, nothing is known about the tags on this one, so it is
        // treated as touched.
        if (oldIndex < 0 || oldIndex >= static_cast<std::ptrdiff_t>(lines_.size())) {
          touched = changed = true;
        } else if (const Line& old = lines_[static_cast<std::size_t>(oldIndex)]; !sameRuns(runs, now, old)) {
          // The text is the same but its highlighting differs, which an edit elsewhere can cause
          // because segments are built over the whole text.
          changed = true;
          for (std::size_t r = old.firstRun; r < old.firstRun + old.runCount; ++r) {
            if (std::find(remove.begin(), remove.end(), runs_[r].tag) == remove.end()) remove.push_back(runs_[r].tag);
          }
        }
      }
      if (changed) {
        if (!blockStart) blockStart = index;
        blockTouched = blockTouched || touched;
      } else if (blockStart) {
        flushBlock(index - 1);
      }
    }
    if (blockStart) flushBlock(lines.size() - 1);
  }
  // Replaced last, since the comparison and the removal list above still read the old lines and
  // runs.
  lines_ = std::move(lines);
  runs_ = std::move(runs);
  dirty_.reset();
  allDirty_ = false;
}

}  // namespace vessa::ui
