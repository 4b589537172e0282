#pragma once

// The markdown highlighting as tags of the editor's text buffer: one tag
// per distinct style, made once per buffer and theme. After a change only
// the lines whose runs changed, or whose text the change touched, are
// tagged again, so typing in a long file costs about one line of tagging.

#include <gtkmm/textbuffer.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/markdown_editor/markdown_highlight.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class MarkdownHighlightTags {
 public:
  // Tags the buffer's text at once.
  MarkdownHighlightTags(Glib::RefPtr<Gtk::TextBuffer> buffer, std::function<AppTheme()> theme);
  // Takes its tags out of the buffer.
  ~MarkdownHighlightTags();
  MarkdownHighlightTags(const MarkdownHighlightTags&) = delete;
  MarkdownHighlightTags& operator=(const MarkdownHighlightTags&) = delete;

  // After every change of the text.
  void retag();
  // The same with the buffer's whole text, which the caller read already.
  void retag(const Glib::ustring& text);
  // After a theme change: new tags from the theme, every line tagged again.
  void restyle();
  // Off: the whole text in the base style (plain mode).
  void setHighlight(bool highlight);
  bool highlight() const { return highlight_; }

  // The style one of these tags stands for; none for any other tag.
  std::optional<MarkdownHighlightStyle> styleOf(const Glib::RefPtr<const Gtk::TextTag>& tag) const;

 private:
  // Character offsets, relative to the line's start.
  struct Run {
    int start = 0;
    int end = 0;
    GtkTextTag* tag = nullptr;
    bool operator==(const Run&) const = default;
  };
  // A line with its line feed, if any, in characters.
  struct Line {
    int start = 0;
    int length = 0;
    std::size_t firstRun = 0;
    std::size_t runCount = 0;
  };

  GtkTextTag* tagFor(MarkdownStyleId id);
  void dropTags();
  void noteInsert(int offset, int length);
  void noteErase(int start, int end);
  bool lineDirty(const Line& line) const;
  bool sameRuns(const std::vector<Run>& runs, const Line& line, const Line& old) const;
  // Takes `remove` off [start, end) and puts on the lines' runs.
  void tagLines(const std::vector<Line>& lines, const std::vector<Run>& runs, std::size_t first, std::size_t last,
                const std::vector<GtkTextTag*>& remove);

  Glib::RefPtr<Gtk::TextBuffer> buffer_;
  std::function<AppTheme()> theme_;
  MarkdownPalette palette_;
  bool highlight_ = true;
  std::vector<std::pair<MarkdownHighlightStyle, Glib::RefPtr<Gtk::TextTag>>> tags_;
  std::vector<GtkTextTag*> tagOfStyle_;
  // What is on the buffer now.
  std::vector<Line> lines_;
  std::vector<Run> runs_;
  // Characters changed since the last tagging, in the buffer's present
  // offsets; every line when none were tagged yet.
  std::optional<std::pair<int, int>> dirty_;
  bool allDirty_ = true;
  sigc::connection insertConnection_;
  sigc::connection eraseConnection_;
};

}  // namespace vessa::ui
