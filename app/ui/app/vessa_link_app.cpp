#include "ui/app/vessa_link_app.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>

#include <cstdio>

#include "core/async/event_loop.h"
#include "core/async/task.h"
#include "domain/frame/ui_scale.h"
#include "state/auth/auth_providers.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "state/diagnostics/client_events.h"
#include "state/diagnostics/performance_diagnostics_provider.h"
#include "state/connection/connection_nudges.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/desktop_presence/desktop_window_visible.h"
#include "state/settings/device_preferences.h"
#include "state/hosts/hosts_provider.h"
#include "state/host_setup/setup_assistant.h"
#include "state/navigation_sync/nav_boot_recorder.h"
#include "state/navigation/navigation_remote_signals.h"
#include "state/navigation_sync/navigation_remote_sync.h"
#include "state/projects/project_agent.h"
#include "state/projects/general_project.h"
#include "state/needs_input/needs_input_reporter.h"
#include "state/session_list/prompt_notifications.h"
#include "state/frame/local_data_recovery.h"
#include "services/theme/desktop_appearance_portal.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/app_core/core_providers.h"
#include "state/app/push_notifications.h"
#include "state/theme/terminal_surface_colors_provider.h"
#include "state/theme/appearance_boot_recorder.h"
#include "state/theme/platform_brightness.h"
#include "state/theme/reactive_dynamic_color_builder.h"
#include "state/devices/device_heartbeat.h"
#include "state/account_sync/account_sync.h"
#include "state/sync/downlink_sync.h"
#include "state/theme/theme_providers.h"
#include "theme/theme_style_sheet.h"
#include "state/kit/pulse/pulse_scope.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/composer/composer_insert_path_button.h"
#include "ui/markdown/file_document.h"
#include "ui/files/file_dock.h"
#include "ui/files/project_files_pane.h"
#include "ui/frame/app_shell.h"
#include "ui/ui_scale/horizontal_safe_inset.h"
#include "ui/ui_scale/safe_area_frame.h"
#include "ui/ui_scale/ui_scale_scope.h"
#include "ui/frame/window_drag_strip.h"
#include "ui/kit/pulse/pulse_scope.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/selection/selectable_file_region.h"
#include "ui/setup_assistant/setup_assistant_overlay.h"
#include "ui/sign_in/sign_in_view.h"

namespace vessa::ui {
namespace {

Brightness gtkBrightness() {
  auto settings = Gtk::Settings::get_default();
  return settings && settings->property_gtk_application_prefer_dark_theme().get_value() ? Brightness::dark
                                                                                         : Brightness::light;
}

// The system's preferred interface languages, most wanted first.
std::vector<AppLocale> systemLocales() {
  std::vector<AppLocale> locales;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    std::string text = *name;
    if (text == "C" || text == "POSIX") continue;
    text = text.substr(0, text.find_first_of(".@"));
    AppLocale locale;
    auto split = text.find('_');
    locale.languageCode = text.substr(0, split);
    if (split != std::string::npos) locale.countryCode = text.substr(split + 1);
    if (std::find(locales.begin(), locales.end(), locale) == locales.end()) locales.push_back(locale);
  }
  return locales;
}

}  // namespace

VessaLinkApp::VessaLinkApp(ProviderContainer& container, Gtk::Window& window)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), container_(container), window_(window) {
  container_.read(performanceDiagnosticsProvider)->start();
  installRenderedFileDocuments();
  installSelectableFileRegions();
  overlay_ = std::make_unique<UnifiedOverlay>(*container_.read(snackBarSlotProvider), [this] { return paintedTheme(); },
                                              std::string(l10n_.context().l10n()->commonOk()));
  overlays_ = std::make_shared<UnifiedOverlayContext>(*overlay_);
  css_ = Gtk::CssProvider::create();
  Gtk::StyleContext::add_provider_for_screen(window_.get_screen(), css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  // From the outside in: the interface scale, the shared pulse clock, the
  // safe area around the overlay stack, and the frame's side insets.
  overlay_->add(*Gtk::make_managed<HorizontalSafeInset>(frame_));
  auto* pulse =
      Gtk::make_managed<PulseScope>(*Gtk::make_managed<SafeAreaFrame>(*overlay_), *container_.read(pulseTickProvider));
  scale_ = Gtk::make_managed<UiScaleScope>(*pulse);
  dragStrip_ = std::make_unique<WindowDragStrip>(*scale_);
  pack_start(*scale_, Gtk::PACK_EXPAND_WIDGET);
  show_all();

  auto refresh = [this](const auto&, const auto&) { rebuild(); };
  watched_.push_back(container_.listen(clientEventsProvider, [](const auto&, const auto&) {}, true));
  // The frame's services host keeps the long-lived services; these two it
  // does not list: the account's downlink rounds that its stages join, and
  // this computer's automatic General project.
  watched_.push_back(container_.listen(downlinkSyncProvider, [](const auto&, const auto&) {}, true));
  watched_.push_back(container_.listen(generalAutoCreateProvider, [](const auto&, const auto&) {}, true));
  watched_.push_back(container_.listen(
      devicePreferencesProvider.select([](const auto& prefs) { return prefs->themeMode; }),
      std::function<void(const std::optional<ThemeMode>&, const ThemeMode&)>(refresh)));
  watched_.push_back(container_.listen(
      devicePreferencesProvider.select([](const auto& prefs) { return prefs->appLanguage; }),
      std::function<void(const std::optional<std::optional<std::string>>&, const std::optional<std::string>&)>(
          refresh)));
  watched_.push_back(
      container_.listen(devicePreferencesProvider.select([](const auto& prefs) { return prefs->uiScaleMode; }),
                        std::function<void(const std::optional<UiScaleMode>&, const UiScaleMode&)>(refresh)));
  watched_.push_back(container_.listen(effectiveSeedsProvider, refresh));
  portal_ = std::make_unique<DesktopAppearancePortal>();
  dynamicColor_ = std::make_unique<ReactiveDynamicColorBuilder>(
      [portal = portal_.get()] { return portal->readAccentColor(); },
      [this](const ColorScheme& light, const ColorScheme& dark) {
        container_.read(systemAccentSeedProvider.notifier())->set(light.primary, dark.primary);
      });
  portalChanged_ = portal_->addListener([this] {
    dynamicColor_->refresh();
    readDesktopColorScheme();
  });
  lifecycleChanged_ = container_.read(appLifecycleProvider)->addListener([this] {
    if (container_.read(appLifecycleProvider)->state() == AppLifecycleState::resumed) dynamicColor_->refresh();
  });
  if (auto settings = Gtk::Settings::get_default()) {
    preferDark_ = settings->property_gtk_application_prefer_dark_theme().signal_changed().connect([this] {
      dynamicColor_->refresh();
      rebuild();
    });
  }
  readDesktopColorScheme();
  rebuild();
  watched_.push_back(container_.listen(
      setupAssistantVisibleProvider, [this](const auto&, const auto& visible) { showSetupAssistant(*visible); },
      true));

  drawn_ = signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        drawn_.disconnect();
        if (auto callback = std::move(firstFrame_)) callback();
        return false;
      },
      true);
}

VessaLinkApp::~VessaLinkApp() {
  weak_.invalidate();
  if (paintedTick_ != 0) remove_tick_callback(paintedTick_);
  drawn_.disconnect();
  preferDark_.disconnect();
  overlays_->unmount();
  presence_.close();
  watched_.clear();
  showSetupAssistant(false);
  if (fileDock_) overlay_->Gtk::Container::remove(*fileDock_);
  fileDock_.reset();
  shell_.reset();
  overlay_->closeAll();
}

void VessaLinkApp::onFirstFrame(std::function<void()> callback) { firstFrame_ = std::move(callback); }

// The portal states the preference of desktops that set it nowhere else;
// without one, the GTK setting speaks.
Brightness VessaLinkApp::platformBrightness() const { return desktopColorScheme_.value_or(gtkBrightness()); }

void VessaLinkApp::readDesktopColorScheme() {
  auto read = [weak = weak_.weakRef(), answer = portal_->readColorScheme(),
               generation = ++colorSchemeReads_]() -> Task<void> {
    std::optional<Brightness> scheme = co_await answer;
    auto* self = weak.get();
    // An older read that answers late says nothing new.
    if (self == nullptr || generation != self->colorSchemeReads_ || scheme == self->desktopColorScheme_) co_return;
    self->desktopColorScheme_ = scheme;
    // Every read follows a refresh of the dynamic colours already.
    self->rebuild();
  };
  spawn(callKeepingAlive(std::move(read)), "root desktop colour scheme");
}

void VessaLinkApp::rebuild() {
  auto prefs = container_.read(devicePreferencesProvider);
  auto seeds = container_.read(effectiveSeedsProvider);
  const auto platform = platformBrightness();
  container_.read(platformBrightnessProvider.notifier())->set(platform);
  auto next = resolveRootView(prefs->themeMode, platform, *seeds, prefs->appLanguage, systemLocales());
  container_.read(terminalSurfaceColorsProvider)->publish(next.terminalForeground, next.terminalBackground);
  bool localeChanged = l10n_.resolve(next.locale) || !presence_.isOpen();
  state_ = next;
  // Until the first frame nothing is shown that could move.
  if (!painted_ || drawn_.connected()) {
    painted_.emplace(state_.theme);
  } else if (!(painted_->target() == state_.theme)) {
    painted_->retarget(state_.theme, EventLoop::current().clock().monotonicNow());
    animatePaintedTheme();
  }
  const double scale = uiScaleFactor(prefs->uiScaleMode);
  scale_->setFactor(scale);
  // A new sheet restyles every widget of the window; a rebuild that keeps
  // the theme and scale (a new language) keeps the loaded one.
  if (auto sheet = themeStyleSheet(state_.theme, scale); sheet != loadedSheet_) {
    css_->load_from_data(sheet);
    loadedSheet_ = std::move(sheet);
  }
  get_style_context()->add_class("vessa-root");
  if (localeChanged) {
    const std::string name(l10n_.context().l10n()->commonVessaLink());
    window_.set_title(name);
    keepDesktopPresence();
    mountShell();
  }
}

AppTheme VessaLinkApp::paintedTheme() const {
  return painted_ ? painted_->at(EventLoop::current().clock().monotonicNow()) : state_.theme;
}

void VessaLinkApp::animatePaintedTheme() {
  if (paintedTick_ != 0) return;
  // The frame clock paces the redraws; the colours follow the loop's clock.
  paintedTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    bool running = painted_->running(EventLoop::current().clock().monotonicNow());
    // The frame's hand-painted surfaces read the painted colours as they
    // draw; without a redraw they would keep the old theme's.
    queue_draw();
    paintedThemeChanged_.emit();
    if (!running) paintedTick_ = 0;
    return running;
  });
}

void VessaLinkApp::mountShell() {
  // The frame reads its texts as it builds; the tabs and their terminals
  // live in the providers, so a new frame re-attaches nothing.
  // The new frame's services host watches the services before the old one
  // lets go, so a new language restarts only those keyed by their texts.
  auto previous = std::move(shell_);
  shell_ = std::make_unique<AppShell>(container_, l10n_.context(), [this] { return paintedTheme(); }, *overlay_);
  if (previous) frame_.remove(*previous);
  previous.reset();
  frame_.pack_start(*shell_, Gtk::PACK_EXPAND_WIDGET);
  shell_->show();
  mountFileDock();
}

void VessaLinkApp::mountFileDock() {
  // The instances live in the dock's provider; a new language builds their
  // views again.
  if (fileDock_) overlay_->Gtk::Container::remove(*fileDock_);
  fileDock_.reset();
  auto theme = [this] { return paintedTheme(); };
  auto& snackBars = *container_.read(snackBarSlotProvider);
  FileDock::Options options;
  options.theme = theme;
  options.l10n = l10n_.context();
  options.content = ProjectFilesPane::factory({container_, theme, l10n_.context(), snackBars, *overlay_});
  options.barExtraActions = [this, theme](const FileBarTarget& target) {
    return std::vector<Gtk::Widget*>{Gtk::make_managed<ComposerInsertPathButton>(container_, target.path,
                                                                                target.isDirectory, theme,
                                                                                l10n_.context())};
  };
  options.dismissLabel = std::string(l10n_.context().l10n()->commonOk());
  fileDock_ = std::make_unique<FileDock>(container_, snackBars, std::move(options));
  // Above the frame, below the window's snack bars and every dialog; only
  // its frames take the pointer.
  overlay_->add_overlay(*fileDock_);
  overlay_->reorder_overlay(*fileDock_, 0);
  overlay_->set_overlay_pass_through(*fileDock_, true);
}

void VessaLinkApp::showSetupAssistant(bool visible) {
  if (visible == (setupAssistant_ != nullptr)) return;
  if (!visible) {
    overlay_->Gtk::Container::remove(*setupAssistant_);
    setupAssistant_.reset();
    return;
  }
  SetupStepContext context{[this] { return paintedTheme(); }, l10n_.context(), overlay_.get(), &container_};
  setupAssistant_ = std::make_unique<SetupAssistantOverlay>(container_, context);
  // Above the frame and the file dock, below the snack bars and dialogs,
  // which the assistant opens itself.
  overlay_->add_overlay(*setupAssistant_);
  overlay_->reorder_overlay(*setupAssistant_, fileDock_ ? 1 : 0);
  setupAssistant_->show();
}

SignInView* VessaLinkApp::signInView() const { return shell_ ? shell_->signInView() : nullptr; }

void VessaLinkApp::keepDesktopPresence() {
  // The root keeps it, as it owns the window's close handling; a new
  // language makes a new service.
  auto texts = l10n_.context().l10n();
  DesktopPresenceCopy copy;
  copy.quitTitle = texts->commonQuitVessaLink();
  copy.quitDescription = texts->setupClosingWindowQuitsVessa();
  copy.rememberChoice = texts->commonRememberMyChoice();
  copy.quitCompletely = texts->commonQuitCompletely();
  copy.keepRunning = texts->commonKeepRunningMenuBar();
  copy.closeTitle = texts->closeKeepsRunningTitle();
  copy.closeDescription = texts->closeKeepsRunningDescription();
  copy.closeKeepRunning = texts->closeKeepRunningBackground();
  auto previous = std::move(presence_);
  presence_ = container_.listen(desktopPresenceProvider(DesktopPresenceKey{overlays_, std::move(copy)}),
                                [](const auto&, const auto&) {}, true);
}

DesktopWindowTickerMode::DesktopWindowTickerMode(Gtk::Widget& child) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  pack_start(child, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

DesktopWindowTickerMode::~DesktopWindowTickerMode() = default;

bool DesktopWindowTickerMode::tickersEnabled() { return desktopWindowVisible().value(); }

}  // namespace vessa::ui
