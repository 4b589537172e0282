#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/providers/listenable.h"
#include "state/markdown/chat_markdown_model.h"
#include "state/markdown/markdown_body_render.h"
#include "ui/markdown_body/markdown_block_views.h"
#include "ui/markdown_body/markdown_body_view.h"

namespace vessa::ui {

class LinkHoverScope;

// One markdown body of a chat markdown view. A long text is cut into units
// that are parsed and laid out when first drawn (so the first screen waits
// for its own units only) and then, one per idle turn, the rest, nearest
// first; until then a unit is as tall as its estimate. Select-all in the
// region above builds every unit first. Blocks that have a view of their own
// (code, math, raw blocks) take their place between painted stretches.
// Its links draw as hovered what the nearest LinkHoverScope says.
class ChatMarkdownBody : public Gtk::Box {
 public:
  // A fresh document each time: the body may take the blocks it hands to views.
  using Render = std::function<std::shared_ptr<MarkdownRenderDocument>(std::string_view text)>;
  struct BlockViews {
    MarkdownBlockViewBuilders builders;
    MarkdownBlockViewContext context;
  };

  ChatMarkdownBody(SharedText text, Render render, const MarkdownStyleSheet& sheet, BlockViews blockViews = {});
  ~ChatMarkdownBody() override;

  // Set before the body is shown; every painted stretch reports its link
  // presses, taps and hovers here, positions in this body's coordinates.
  std::function<void(const MarkdownLinkTap&)> onLinkTap;
  std::function<void(const MarkdownLinkTap&)> onLinkPress;
  std::function<void()> onLinkPressCancel;
  std::function<void(const std::optional<MarkdownLinkHit>&)> onLinkHover;

  // Makes the body's task checkboxes tappable; set before the body is shown.
  // Tasks are numbered from `taskBase` in source order across the units.
  struct TaskCheckboxes {
    int taskBase = 0;
    // The state shown before the source catches up, none for the markdown's.
    std::function<std::optional<bool>(int task)> overrideOf;
    std::function<void(int task, bool shown)> toggle;
  };
  void setTaskCheckboxes(TaskCheckboxes checkboxes);
  // The overrides changed.
  void repaintCheckboxes();

  int unitCount() const { return static_cast<int>(units_.size()); }
  int builtUnitCount() const;
  // Builds every unit not built yet.
  void buildAll();
  // The anchor's y in this body's coordinates, none when no built unit has it.
  std::optional<double> anchorY(std::string_view id);
  // The painted stretches of the built units, top to bottom.
  std::vector<MarkdownBodyView*> paintedViews() const;

 protected:
  void on_realize() override;
  void on_unrealize() override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_map() override;

 private:
  class Unit;
  void buildUnitsOnScreen();
  // The part of this body on screen, top and bottom in its coordinates.
  std::optional<std::pair<double, double>> visibleBand();
  void unitBuilt(int index);
  bool buildNext();

  SharedText text_;
  Render render_;
  MarkdownStyleSheet sheet_;
  BlockViews blockViews_;
  std::vector<Unit*> units_;
  std::optional<int> firstBuilt_;
  sigc::connection idle_;
  std::optional<std::function<void()>> preparation_;
  // The hovered link of the nearest LinkHoverScope, while realized.
  LinkHoverScope* hoverScope_ = nullptr;
  ListenerRegistration hoverMoved_;
};

}  // namespace vessa::ui
