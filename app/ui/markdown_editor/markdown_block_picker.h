#pragma once

// The block picker: the editable blocks of a markdown source in an overlay,
// with a filter, to pick one for editing or to move or delete it.

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "state/markdown_editor/markdown_block_picker_model.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

struct FrameContext;

// Each completes with true when the source was changed; the picker then
// closes, as its offsets are stale. Asking the user first is the caller's.
struct MarkdownBlockPickerActions {
  std::function<Future<bool>(int blockIndex)> onDelete;
  // `step` is -1 (up) or +1 (down).
  std::function<Future<bool>(int blockIndex, int step)> onMove;
};

// "Edit block" over the context's overlay, listing the editable blocks of
// `source`. Completes with the index of the block the user tapped, or none
// when the picker was dismissed or closed after a delete or a move.
Task<std::optional<int>> showMarkdownBlockPicker(FrameContext& context, std::u16string source,
                                                 MarkdownBlockPickerActions actions);

// The picker's content: the search field over the rows or the empty text.
class MarkdownBlockPicker : public Gtk::Box {
 public:
  MarkdownBlockPicker(const AppLocalizations& texts, const std::vector<MarkdownBlockSpan>& blocks,
                      MarkdownBlockPickerActions actions, std::function<AppTheme()> theme);

  Gtk::Entry& searchField() { return search_; }

 private:
  struct Texts {
    std::string moveUp;
    std::string moveDown;
    std::string remove;
  };

  void rebuild();
  Gtk::Widget* rowView(const MarkdownBlockPickerRow& row);
  void act(const std::function<Future<bool>()>& start);
  static Task<void> awaitAnswer(WeakRef<MarkdownBlockPicker> weak, Future<bool> answer);

  MarkdownBlockPickerModel model_;
  MarkdownBlockPickerActions actions_;
  std::function<AppTheme()> theme_;
  Texts texts_;
  Gtk::Entry search_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Label empty_;
  // A delete or move waits for its answer; the rows take no second one.
  bool waiting_ = false;
  WeakRefFactory<MarkdownBlockPicker> weak_{this};
};

}  // namespace vessa::ui
