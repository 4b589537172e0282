#pragma once

// A host file's text as code: read-only, in the code font with one fixed
// line height, a gutter of line numbers with the target line as a pill and
// an agent's changed lines as bars, web addresses as links, and a first
// jump to the target line with three lines of context above it.

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/weak_ref.h"
#include "domain/file_preview/diff_line_marks.h"
#include "theme/app_theme.h"

namespace vessa::ui {

struct CodeTextInputs {
  std::string text;
  std::optional<std::int64_t> targetLine;
  std::optional<std::string> diff;
  // Given: web addresses in the text open through it.
  std::function<void(const std::string& address)> onLink;
};

class CodeTextPreview : public Gtk::ScrolledWindow {
 public:
  CodeTextPreview(std::function<AppTheme()> theme, CodeTextInputs inputs);
  ~CodeTextPreview() override;

  // More of a growing file: the scroll position stays.
  void setText(const std::string& text);

  Gtk::TextView& textView() { return *view_; }
  // The line the view jumped to: the first changed line when the diff
  // anchors, else the given one.
  std::optional<std::int64_t> targetLine() const;
  const AnchoredDiffMarks& marks() const { return marks_; }
  // Every line is this high.
  int lineHeight() const { return lineHeight_; }
  // The whole text's height with its insets, known before it is laid out.
  double contentHeight() const;
  struct Link {
    int line = 0;
    int startColumn = 0;
    int endColumn = 0;
    std::string address;
  };
  const std::vector<Link>& links() const { return links_; }
  // The link under the pointer, underlined; none when none.
  std::optional<std::size_t> hoveredLink() const { return hovered_; }

  struct Gutter;

 private:
  void fillText();
  // The links of the lines from `fromLine` on.
  void findLinks(int fromLine);
  void updateGutterWidth();
  void jumpToTarget();
  bool onMotion(GdkEventMotion* event);
  bool onRelease(GdkEventButton* event);
  std::optional<std::size_t> linkAt(GdkWindow* window, double x, double y);
  void setHovered(std::optional<std::size_t> link);

  std::function<AppTheme()> theme_;
  CodeTextInputs inputs_;
  Gtk::TextView* view_ = nullptr;
  std::vector<std::string> lines_;
  AnchoredDiffMarks marks_;
  std::vector<Link> links_;
  std::optional<std::size_t> hovered_;
  int lineHeight_ = 0;
  bool jumped_ = false;
  std::unique_ptr<Gutter> gutter_;
  WeakRefFactory<CodeTextPreview> weak_{this};
};

}  // namespace vessa::ui
