#pragma once

// The panes the frame lays out and the narrow layout's strip that moves
// between them.

#include <optional>
#include <string>

namespace Gtk {
class Widget;
}  // namespace Gtk

namespace vessa::ui {

// The three panes the frame owns for its whole life. A layout only parents
// them, so crossing the wide/narrow boundary rebuilds and re-attaches
// nothing.
struct FramePanes {
  Gtk::Widget* rail = nullptr;
  Gtk::Widget* list = nullptr;
  Gtk::Widget* detail = nullptr;
};

enum class StripPage { rail, list, detail };

// Moves the narrow layout's strip; the wide layout has no strip and ignores
// the request.
class StripMover {
 public:
  virtual ~StripMover() = default;
  virtual void moveStrip(StripPage page, bool animate) = 0;
  // A project was just chosen from the rail: until its remembered navigation
  // has loaded, the strip stays on the list rather than jumping to a
  // remembered session. None when a session is opened from the list.
  virtual void setPendingProjectFollow(std::optional<std::string>) {}
};

}  // namespace vessa::ui
