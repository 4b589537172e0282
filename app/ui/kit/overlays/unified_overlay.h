#pragma once

#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/memory/weak_ref.h"
#include "domain/kit/overlays/overlay_size_rules.h"
#include "state/kit/overlays/overlay_context.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
class SnackBarSlot;
}
namespace vessa::engine {
class BinaryMessenger;
}

namespace vessa::ui {

class CustomSnackBarOverlay;
class UiScaleFollower;

// What one overlay route shows. Widgets passed in are managed: the route
// owns them from here.
struct OverlayOptions {
  std::string title;
  // At the end of the title row.
  Gtk::Widget* titleTrailing = nullptr;
  std::string description;
  Gtk::Widget* content = nullptr;
  bool expandContent = false;
  bool fillHeight = false;
  // The content's scroll view starts at its end and stays there while the
  // user has not scrolled away.
  bool bottomAnchored = false;
  // In a height-filling sheet, title and description scroll with the content.
  bool titleScrolls = false;
  Gtk::Widget* bottomBar = nullptr;
  // The views of the action row, in order. A view closes its route with
  // UnifiedOverlay::closeRouteOf; confirmActions and cancelAction make the
  // usual ones.
  std::vector<Gtk::Widget*> actions;
  ActionsAlignment actionsAlignment = ActionsAlignment::center;
  bool asDialog = false;
  bool barrierDismissible = true;
  // Asked first when Escape would close the route; true keeps it open, for
  // content with a level of its own to step back from.
  std::function<bool()> onBack;
  // Marks the panel for copyWidgetScreenshot.
  std::optional<std::string> captureKey;
};

// The window's one overlay stack: modal dialogs and bottom sheets are
// layers over the window's content, each with its barrier and its own
// snack bar host, so a bar posted while one is open shows above it. The top
// route keeps the keyboard focus inside its panel; Escape closes it.
class UnifiedOverlay : public Gtk::Overlay {
 public:
  UnifiedOverlay(SnackBarSlot& slot, std::function<AppTheme()> theme, std::string dismissLabel);
  ~UnifiedOverlay() override;

  // Pushes a route; resolves with the value it closed with (none for the
  // barrier, Escape or closing without an action).
  Future<std::optional<std::string>> show(OverlayOptions options);
  // Pushes a route that only fades `page` (managed) in over the screen, which
  // stays visible beneath: 220 ms in, 160 ms out. The page brings its own
  // barrier, as MorphingOverlayChrome does. `onBack`, asked first when
  // Escape would close it, keeps it open by answering true.
  Future<std::optional<std::string>> showMorphing(Gtk::Widget& page, std::function<bool()> onBack = {});
  // Closes the top route.
  void closeTop(std::optional<std::string> value = std::nullopt);
  // Closes every route without a value.
  void closeAll();
  // Closes the route that holds `inside` with `value`; false when `inside`
  // is in no open route.
  static bool closeRouteOf(Gtk::Widget& inside, std::optional<std::string> value);

  // The view of an action (managed): pressing it runs its `onPressed`, else
  // closes the route it sits in with its value (none for a cancel action).
  static Gtk::Widget* actionView(OverlayAction action, std::function<AppTheme()> theme);
  // The cancel text button and the destructive or primary confirm button
  // that closes with `overlayConfirmed`.
  static std::vector<Gtk::Widget*> confirmActions(const AppLocalizations& texts, std::function<AppTheme()> theme,
                                                  std::string confirmLabel,
                                                  std::optional<std::string> cancelLabel = std::nullopt,
                                                  bool isDestructive = false);
  // The cancel text button: "Cancel" unless `label` is given; runs
  // `onPressed`, or closes its route without a value.
  static Gtk::Widget* cancelAction(const AppLocalizations& texts, std::function<AppTheme()> theme,
                                   std::optional<std::string> label = std::nullopt,
                                   std::function<void()> onPressed = {});
  // As a tap on the top route's barrier: closes the routes of its kind from
  // the top down to the first of the other kind.
  void tapBarrier();

  int routeCount() const { return static_cast<int>(routes_.size()); }
  // The top route's panel and its snack bar host.
  Gtk::Widget* topPanel() const;
  CustomSnackBarOverlay* topSnackBarHost() const;
  CustomSnackBarOverlay& windowSnackBarHost() const { return *windowHost_; }
  // How much of its colour the top route's barrier shows, 0 to 1: it fades
  // in with an ease curve over the route's 150 ms (dialog) or 250 ms (sheet)
  // entrance, on the loop's clock.
  double topBarrier() const;
  // The window as the size rules see it, in the interface scale's units.
  WindowMetrics metrics() const;
  // The open panel marked with this capture key, if any.
  Gtk::Widget* panelWithCaptureKey(const std::string& key) const;
  SnackBarSlot& slot() const { return slot_; }
  const std::function<AppTheme()>& theme() const { return theme_; }
  // Reads null once the overlay is gone.
  WeakRef<UnifiedOverlay> weakRef() const { return weak_.weakRef(); }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  struct Route;
  Future<std::optional<std::string>> mount(std::unique_ptr<Route> route);
  void fade(Route& route, double target, double seconds, std::function<void()> done);
  void fadeInBarrier(Route& route, double seconds);
  void sizeRoute(Route& route);
  void closeRoute(Route* route, std::optional<std::string> value);
  bool onKey(GdkEventKey* event);
  void followToplevel();

  SnackBarSlot& slot_;
  std::function<AppTheme()> theme_;
  std::string dismissLabel_;
  std::unique_ptr<CustomSnackBarOverlay> windowHost_;
  std::vector<std::unique_ptr<Route>> routes_;
  // Routes closed but still fading out.
  std::vector<std::shared_ptr<Route>> leaving_;
  sigc::connection keys_;
  sigc::connection hierarchy_;
  std::unique_ptr<UiScaleFollower> scale_;
  WeakRefFactory<UnifiedOverlay> weak_{this};
};

// The overlay above `from` in the window, or none.
UnifiedOverlay* overlayAbove(Gtk::Widget& from);

// Shows an OverlayRequest as a route of a UnifiedOverlay: its check box in
// the content area, its actions in the action row, the primary one focused
// so Return picks it. Mounted while the view that owns it exists; routes
// still open when it goes close without an answer.
// Copies the panel marked with `captureKey` to the clipboard as a PNG image
// and says so with a bar ("Screenshot copied."), or with an error bar when
// that fails (this platform's image clipboard does not answer). A key with no
// open panel does nothing. Never throws.
Task<void> copyWidgetScreenshot(UnifiedOverlay& overlay, std::string captureKey, engine::BinaryMessenger& messenger,
                                std::string copiedText, std::string failedText);

class UnifiedOverlayContext final : public OverlayContext {
 public:
  explicit UnifiedOverlayContext(UnifiedOverlay& overlay);
  ~UnifiedOverlayContext() override;
  void unmount();
  bool mounted() const override;
  Task<OverlayResult> showOverlay(OverlayRequest request) override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vessa::ui
