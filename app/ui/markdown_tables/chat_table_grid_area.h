#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/listenable.h"
#include "state/markdown_tables/chat_table_grid_layout.h"
#include "ui/selection/selectable_text.h"

namespace vessa::ui {

// What assistive technologies are told of one cell.
struct ChatTableCellAccess {
  enum class Kind {
    // Text alone: no tap.
    cell,
    // A tap edits it.
    editButton,
    // A tap expands or collapses its row.
    rowToggle,
  };
  std::string text;
  Kind kind = Kind::cell;
  bool expanded = false;
  // What the tap does, read with the cell ("Edit cell").
  std::string actionLabel;
};

// The painted grid of a table card: lays out the rows the part being drawn
// reaches, and grows or shrinks once they are measured or a box in a cell
// changes. Its text is selected as painted bodies are: drag, shift-click,
// Ctrl+C, and by the selection region around it; a still press is a tap on
// the cell (or on a box in it). Assistive technologies see a table of cells.
class ChatTableGridArea : public Gtk::DrawingArea, public SelectableText {
 public:
  ChatTableGridArea();
  ~ChatTableGridArea() override;

  void setLayout(std::unique_ptr<ChatTableGridLayout> layout, std::optional<ChatTableCellKey> hidden);
  bool hasLayout() const { return layout_ != nullptr; }
  const ChatTableGridLayout& layout() const { return *layout_; }
  ChatTableGridLayout& layout() { return *layout_; }

  // A press released where it began, in the grid's coordinates.
  std::function<void(double x, double y, guint button)> onRelease;
  // The cells as assistive technologies read them, and a tap asked by one.
  std::function<ChatTableCellAccess(ChatTableCellKey cell)> cellAccess;
  std::function<void(ChatTableCellKey cell)> activateCell;

  std::optional<ChatTableSelection> selection() const { return selection_; }
  void select(std::optional<ChatTableSelection> selection);

  std::string selectedPlainText() const override;
  void selectAllText() override;
  void clearSelection() override;
  std::optional<SelectionEdges> selectionEdges() const override;
  bool hasOwnMenuAt(double x, double y) const override;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  void resize();
  void watchBoxes();
  void copyTo(GdkAtom selection);

  std::unique_ptr<ChatTableGridLayout> layout_;
  std::optional<ChatTableCellKey> hidden_;
  std::optional<ChatTableSelection> selection_;
  std::map<const MarkdownInlineBox*, ListenerRegistration> boxListeners_;
  double drawnTop_ = 0;
  double drawnBottom_ = 0;
  double pressX_ = 0;
  double pressY_ = 0;
  bool dragging_ = false;
};

}  // namespace vessa::ui
