#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "l10n/l10n_context.h"
#include "state/app/root_view_model.h"
#include "theme/theme_transition.h"

namespace Gtk {
class CssProvider;
class Window;
}  // namespace Gtk

namespace vessa {
class DesktopAppearancePortal;
class ReactiveDynamicColorBuilder;
}  // namespace vessa

namespace vessa::ui {

class AppShell;
class FileDock;
class SetupAssistantOverlay;
class SignInView;
class UiScaleScope;
class UnifiedOverlay;
class UnifiedOverlayContext;
class WindowDragStrip;

// The root view: applies the theme and language the settings choose, keeps
// the root services alive for as long as it exists, and holds the app frame.
class VessaLinkApp : public Gtk::Box {
 public:
  VessaLinkApp(ProviderContainer& container, Gtk::Window& window);
  ~VessaLinkApp() override;

  const RootViewState& state() const { return state_; }
  // Made again when the language changes.
  AppShell& shell() const { return *shell_; }
  // The list side of the frame while nobody is signed in.
  SignInView* signInView() const;
  // Called once, after the first frame this view drew.
  void onFirstFrame(std::function<void()> callback);
  // The colours hand-painted views draw with now: for 200 ms after a theme
  // change they move from the old theme to the new one, while CSS switched
  // at once. Time is the loop's clock.
  AppTheme paintedTheme() const;
  // Emitted on every frame while the painted colours move, and once when
  // they arrive; painters queue a redraw.
  sigc::signal<void>& signalPaintedThemeChanged() { return paintedThemeChanged_; }
  // The window's overlay stack: dialogs, sheets and the snack bar.
  UnifiedOverlay& overlay() const { return *overlay_; }
  // The host files above the frame, below the dialogs.
  FileDock& fileDock() const { return *fileDock_; }
  // The host setup assistant while it is shown, else null.
  SetupAssistantOverlay* setupAssistant() const { return setupAssistant_.get(); }

 private:
  void rebuild();
  Brightness platformBrightness() const;
  void readDesktopColorScheme();
  void mountShell();
  void mountFileDock();
  void showSetupAssistant(bool visible);
  void keepDesktopPresence();
  void animatePaintedTheme();

  ProviderContainer& container_;
  Gtk::Window& window_;
  RootViewState state_;
  // Set by the first build, which paints the theme without a transition.
  std::optional<ThemeTransition> painted_;
  sigc::signal<void> paintedThemeChanged_;
  guint paintedTick_ = 0;
  // The catalogue of the resolved locale, which every view below reads.
  LocalizationScope l10n_;
  std::unique_ptr<UnifiedOverlay> overlay_;
  std::shared_ptr<UnifiedOverlayContext> overlays_;
  // Managed by the root box, which holds it.
  UiScaleScope* scale_ = nullptr;
  std::unique_ptr<WindowDragStrip> dragStrip_;
  std::vector<ProviderSubscription> watched_;
  ProviderSubscription presence_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  std::string loadedSheet_;
  Gtk::Box frame_{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<AppShell> shell_;
  std::unique_ptr<FileDock> fileDock_;
  std::unique_ptr<SetupAssistantOverlay> setupAssistant_;
  std::function<void()> firstFrame_;
  sigc::connection drawn_;
  sigc::connection preferDark_;
  // The desktop's accent, refreshed when it signals a change, when the
  // brightness changes and when the application returns to the foreground;
  // its colour scheme, read again when it signals a change.
  std::unique_ptr<DesktopAppearancePortal> portal_;
  std::unique_ptr<ReactiveDynamicColorBuilder> dynamicColor_;
  ListenerRegistration portalChanged_;
  // The portal's dark or light preference, as last read.
  std::optional<Brightness> desktopColorScheme_;
  int colorSchemeReads_ = 0;
  ListenerRegistration lifecycleChanged_;
  WeakRefFactory<VessaLinkApp> weak_{this};
};

// Runs the root only while the desktop window is shown: animation tickers of
// the views below read tickersEnabled().
class DesktopWindowTickerMode : public Gtk::Box {
 public:
  explicit DesktopWindowTickerMode(Gtk::Widget& child);
  ~DesktopWindowTickerMode() override;
  // Reads the desktop window flag that desktop presence keeps current.
  static bool tickersEnabled();
};

}  // namespace vessa::ui
