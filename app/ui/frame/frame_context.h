#pragma once

// What every view of the main window's frame is given: the providers, the
// catalogue, the colours painters draw with, the overlay stack and whether
// the user has engaged since the app came to the foreground.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace Gtk {
class Widget;
}  // namespace Gtk

namespace vessa::ui {

class UnifiedOverlay;

struct FrameContext {
  ProviderContainer& container;
  L10nContext l10n;
  std::function<AppTheme()> theme;
  UnifiedOverlay& overlay;
  // A pointer or key was pressed since the app last resumed; until then the
  // detail pane takes no keyboard focus by itself.
  std::function<bool()> engaged;
};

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
