#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/providers/listenable.h"
#include "core/providers/providers.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "state/kit/kit_icon.h"
#include "theme/app_theme.h"

namespace vessa {

enum class SnackBarKind { info, success, warning, error };
enum class HapticLevel { none, light, medium, heavy };

// How a bar of one kind looks: its icon, fill, the colour drawn on it and
// the pulse it plays when posted.
struct SnackBarStyle {
  KitIcon icon = KitIcon::info;
  Argb background = 0;
  Argb foreground = 0;
  HapticLevel haptic = HapticLevel::none;
  bool operator==(const SnackBarStyle&) const = default;
};
SnackBarStyle snackBarStyle(SnackBarKind kind, const AppTheme& theme);

// One posted bar; immutable once posted.
struct SnackBarData {
  SnackBarKind kind = SnackBarKind::info;
  std::string message;
  bool persistent = false;
  std::optional<std::string> actionLabel;
  std::function<void()> onAction;
  std::function<void()> onDismissed;
};

// A view that can draw the current bar. Only the one registered last draws.
class SnackBarHost {
 public:
  virtual ~SnackBarHost() = default;
  // The slot changed (a new bar, or empty).
  virtual void onSlotChanged() = 0;
  // Hosts were added or removed; called after the frame, coalesced.
  virtual void onHostStackChanged() = 0;
};

// The one slot of transient bars: the newest bar wins, no queue; a bar that
// is not persistent leaves 6 s after it was posted. Main loop only.
class SnackBarSlot {
 public:
  static constexpr Duration autoDismissAfter = seconds(6);

  // `afterFrame` runs a callback once the current frame is drawn; by default
  // the next turn of the loop.
  explicit SnackBarSlot(std::function<void(std::function<void()>)> afterFrame = nullptr);

  void post(SnackBarData bar);
  void dismiss();
  // The bar in the slot, or none.
  const std::shared_ptr<const SnackBarData>& current() const { return current_; }

  void registerHost(SnackBarHost& host);
  void unregisterHost(SnackBarHost& host);
  bool isTopmost(const SnackBarHost& host) const { return !hosts_.empty() && hosts_.back() == &host; }
  std::size_t hostCount() const { return hosts_.size(); }
  // A host that may outlive the slot (a closing route freed late) asks this
  // before it unregisters.
  WeakRef<SnackBarSlot> weakRef() { return weak_.weakRef(); }

 private:
  void fireDismissed();
  void notifySlot();
  void scheduleStackNotification();

  std::function<void(std::function<void()>)> afterFrame_;
  std::shared_ptr<const SnackBarData> current_;
  std::function<void()> pendingDismissed_;
  Timer dismissTimer_;
  std::vector<SnackBarHost*> hosts_;
  bool stackNotificationScheduled_ = false;
  WeakRefFactory<SnackBarSlot> weak_{this};
};

extern const Provider<SnackBarSlot> snackBarSlotProvider;

// The optional parts of a bar.
struct SnackBarOptions {
  std::optional<std::string> actionLabel;
  std::function<void()> onAction;
  std::function<void()> onDismissed;
  bool persistent = false;
};

// How every feature reports a short outcome.
struct AppSnackBars {
  using Options = SnackBarOptions;
  static void showInfo(SnackBarSlot& slot, std::string message, Options options = {});
  static void showSuccess(SnackBarSlot& slot, std::string message);
  static void showWarning(SnackBarSlot& slot, std::string message, Options options = {});
  static void showError(SnackBarSlot& slot, std::string message, Options options = {});
  // The label and a short quoted preview of the text; a value the caller
  // marks secret shows only the label.
  static void showCopied(SnackBarSlot& slot, std::string_view label, std::string_view text, bool secret = false);
};

// White space runs made one space; at most 44 user-perceived characters
// between double quotes, else the first and last 20 around "…".
std::string quotedPreview(std::string_view text);

// Swiping the bar: where a drag or fling leaves it.
enum class DismissDirection { up, down };
struct SnackBarDrag {
  double offset = 0;
  // Adds a drag step; a direction once the drag went 28 either way.
  std::optional<DismissDirection> update(double delta);
  // At the drag's end: a direction for a fling of 500 or more.
  std::optional<DismissDirection> end(double velocity);
};

// The line the bar hangs 8 below, in the host: its own top padding, or the
// window's safe top less the host's top in the window when that is more. A
// host not laid out yet has no top.
double snackBarTopLine(double hostTopPadding, double windowSafeTop, std::optional<double> hostTop);
// Whether the host moved enough since it was measured to place the bar
// again; sub-pixel noise does not count.
bool snackBarHostMoved(std::optional<double> measured, std::optional<double> now);

}  // namespace vessa
