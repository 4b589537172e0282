#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/listenable.h"

#include "state/markdown/markdown_body_layout.h"
#include "state/markdown/markdown_link_focus.h"
#include "ui/selection/selectable_text.h"

namespace vessa::ui {

enum class MarkdownPointerKind { mouse, touch, pen };

// A press and release on one link, without a drag between.
struct MarkdownLinkTap {
  std::string href;
  std::optional<int> ordinal;
  // In the view's coordinates.
  double x = 0, y = 0;
  unsigned button = 1;
  MarkdownPointerKind pointer = MarkdownPointerKind::mouse;
};

// Paints a rendered markdown body, as tall as it needs for the width it is
// given. The user selects in it like in a label (drag across blocks, double
// click for a word, shift-click to extend, Ctrl+C copies line-aware, the
// primary selection follows) and taps its links; what a tap does is the
// caller's. Tab walks its links; Enter or space on one taps it, Shift+F10 or
// the menu key clicks it with the secondary button. Assistive technologies
// read it as one text with its runs and links.
class MarkdownBodyView : public Gtk::DrawingArea, public SelectableText {
 public:
  MarkdownBodyView();
  ~MarkdownBodyView() override;

  void setDocument(std::shared_ptr<const MarkdownRenderDocument> document, const MarkdownStyleSheet& sheet);
  const MarkdownBodyLayout* bodyLayout() const { return layout_.get(); }
  void setSelectionColor(Argb color);

  std::function<void(const MarkdownLinkTap&)> onLinkTap;
  // A press went down on a link; `onLinkTap` follows on its release over the
  // same link, else `onLinkPressCancel` (also when it turns into a drag).
  std::function<void(const MarkdownLinkTap&)> onLinkPress;
  std::function<void()> onLinkPressCancel;
  // The link under the pointer when it changes; none when it leaves links.
  std::function<void(const std::optional<MarkdownLinkHit>&)> onLinkHover;

  // Interactive task checkboxes: what one shows by its place in building
  // order (none keeps the markdown's) and a tap on it with the state it
  // shows. Without `onCheckboxTap` checkboxes are only painted.
  std::function<std::optional<bool>(int renderIndex)> checkboxShown;
  std::function<void(int renderIndex, bool shown)> onCheckboxTap;

  // The link drawn as hovered (underlined): every run leading to `href`.
  // Repaints only when that changes what this body shows.
  void setHoveredLink(std::optional<std::string> href);
  const std::optional<std::string>& hoveredLink() const { return hoveredLink_; }

  // The body's links in reading order, and the one the keyboard is on.
  const std::vector<MarkdownBodyLink>& links() const { return links_; }
  std::optional<std::size_t> focusedLink() const { return linkFocus_.focused(); }

  // The y of an anchor's line in the view, for a scroll to find it.
  std::optional<double> anchorY(std::string_view id) const;

  std::optional<MarkdownBodySelection> selection() const { return selection_; }
  void select(const std::optional<MarkdownBodySelection>& selection);

  std::string selectedPlainText() const override;
  void selectAllText() override;
  void clearSelection() override;
  std::optional<SelectionEdges> selectionEdges() const override;
  // Links have menus of their own.
  bool hasOwnMenuAt(double x, double y) const override;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_focus(Gtk::DirectionType direction) override;
  void on_realize() override;

 private:
  struct Press {
    double x = 0, y = 0;
    std::optional<MarkdownLinkHit> link;
    // A box that acts on a tap, pressed instead of text.
    MarkdownInlineBox* box = nullptr;
    bool dragged = false;
  };
  void updateCursor();
  void hover(std::optional<MarkdownLinkHit> link);
  void linkPressed(GdkEventButton* event);
  void cancelLinkPress();
  void selectionMoved();
  void copyTo(GdkAtom selection);
  // A tap on the focused link with `button`, at its text, as a pointer would.
  bool tapFocusedLink(unsigned button);
  void focusedLinkMoved();
  bool holdsLink(const std::optional<std::string>& href) const;

  std::unique_ptr<MarkdownBodyLayout> layout_;
  std::optional<MarkdownBodySelection> selection_;
  std::optional<Press> press_;
  std::optional<int> pressedCheckbox_;
  bool overCheckbox_ = false;
  std::optional<MarkdownLinkHit> hovered_;
  std::optional<std::string> hoveredLink_;
  std::vector<MarkdownBodyLink> links_;
  MarkdownLinkFocus linkFocus_;
  bool overClickableBox_ = false;
  std::vector<ListenerRegistration> boxListeners_;
  Argb selectionColor_ = 0x663584E4;
  mutable std::optional<int> naturalWidth_;
};

}  // namespace vessa::ui
