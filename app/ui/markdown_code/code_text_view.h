#pragma once

#include <gtkmm/drawingarea.h>

#include <memory>
#include <optional>
#include <string>

#include "state/markdown_code/code_block_layout.h"
#include "ui/selection/selectable_text.h"

namespace vessa::ui {

// Code painted a row at a time: as wide as its widest row and as tall as
// all its rows, it lays out and paints only the rows inside the area being
// drawn. The user selects in it as in a label (drag, double click for a
// word, shift-click extends, Ctrl+C copies, Ctrl+A selects it all).
class CodeTextView : public Gtk::DrawingArea, public SelectableText {
 public:
  explicit CodeTextView(MarkdownRichText code);
  ~CodeTextView() override;

  CodeBlockLayout& codeLayout() { return *layout_; }
  // Other code in place of this one; the selection is dropped.
  void setCode(MarkdownRichText code);
  std::optional<CodeSelection> selection() const { return selection_; }
  void select(std::optional<CodeSelection> selection);
  void setSelectionColor(Argb color);

  std::string selectedPlainText() const override;
  void selectAllText() override;
  void clearSelection() override;
  std::optional<SelectionEdges> selectionEdges() const override;

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  void on_realize() override;

 private:
  void copyTo(GdkAtom selection);

  std::unique_ptr<CodeBlockLayout> layout_;
  std::optional<CodeSelection> selection_;
  bool dragging_ = false;
  Argb selectionColor_ = 0x663584E4;
  int requestedWidth_ = 0;
};

}  // namespace vessa::ui
