/*
 * Keeps a scrolling row of controls for a virtual display: a chip for the source and icon buttons
 * beside it. Session listeners, provider subscriptions, new inputs and a changed width lead to
 * rebuild(), which gathers the state, has displayDockView() decide what to show and writes the
 * result into widgets that the constructor made once. Taps go the other way, to callbacks in the
 * inputs or to the session. Dialogs and sheets are spawned as coroutines that start from weak
 * references, since the dock may go before they run.
 */
#include "ui/virtual_display/display_control_dock.h"

#include <gdkmm/pixbufloader.h>
#include <gtkmm/adjustment.h>
#include <glibmm/main.h>
#include <pangomm/fontdescription.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "core/async/event_loop.h"
#include "core/memory/weak_ref.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/session_catalog/selected_project.h"
#include "state/settings/device_preferences.h"
#include "state/virtual_display/display_source.h"
#include "state/virtual_display/mac_apps.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/horizontal_pointer_scroll.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/virtual_display/display_sound_sheet.h"

namespace vessa::ui {
namespace {

constexpr double kDockChipLabelSize = 13;
constexpr int kChipIconSide = 22;

struct DisplayDockKeys {
  const char* scroll;
  const char* row;
};

// The strip and the keyboard bar share a scroll key and differ in the row key. The floating pill
// leaves the switch for the last return, which also covers a value outside the enum.
DisplayDockKeys displayDockKeysOf(DisplayDockPlacement placement) {
  switch (placement) {
    case DisplayDockPlacement::windowedStrip:
      return {"display-source-scroll", "display-mini-controls"};
    case DisplayDockPlacement::keyboardBar:
      return {"display-source-scroll", "display-fullscreen-keyboard-controls-row"};
    case DisplayDockPlacement::floatingPill:
      break;
  }
  return {"display-fullscreen-controls-scroll", "display-fullscreen-controls-row"};
}

const char* displayDockButtonKey(DisplayDockControl control) {
  switch (control) {
    case DisplayDockControl::keyboard: return "display-dock-keyboard";
    case DisplayDockControl::twoFinger: return "display-dock-two-finger";
    case DisplayDockControl::restart: return "display-dock-restart";
    case DisplayDockControl::quickAccess: return "display-dock-quick-access";
    case DisplayDockControl::coverScreen: return "display-dock-cover-screen";
    case DisplayDockControl::sound: return "display-dock-sound";
    case DisplayDockControl::fullScreen: return "display-dock-full-screen";
    case DisplayDockControl::theatre: return "display-dock-theatre";
    case DisplayDockControl::close: return "display-dock-close";
  }
  return "display-dock-button";
}

// One key serves both as the GTK widget name, which style sheets can select, and as the accessible
// id.
void nameDockWidget(Gtk::Widget& widget, const std::string& key) {
  widget.set_name(key);
  setAccessibleId(widget, key);
}

void afterThisFrame(std::function<void()> step) {
  // Below the redraw priority, so the step runs once the frame is painted.
  Glib::signal_idle().connect_once(std::move(step), Glib::PRIORITY_DEFAULT_IDLE);
}

// Coroutines of their own, not lambdas: a lambda's captures go with the
// lambda, which may go while the coroutine waits.
Task<void> storeDisplayWindowAudio(ProviderContainer& container, std::optional<bool> audioEnabled,
                                   std::optional<bool> muteHostAudio) {
  // The container is used only before the co_await, so nothing here touches it once the store is
  // under way.
  auto preferences = container.read(devicePreferencesProvider.notifier());
  const auto stored = container.read(devicePreferencesProvider)->displayWindow;
  co_await preferences->setDisplayWindow(displayWindowWithAudio(stored, audioEnabled, muteHostAudio));
}

// Both arguments are taken by value and so live in the coroutine's own frame while it waits.
Task<void> fetchChipIcon(std::shared_ptr<MacAppsNotifier> apps, std::string path) {
  std::vector<std::string> paths;
  paths.push_back(std::move(path));
  co_await apps->fetchIconsForPaths(std::move(paths));
}

// The reference is tested when the body runs, not when the long press happened. A dock gone by
// then means no dialog.
Task<void> runCloseWindowDialog(WeakRef<DisplayControlDock> dock, DisplayCloseWindowDialog dialog) {
  if (dock) co_await dock->confirmCloseWindow(std::move(dialog));
}

Task<void> runSoundSheet(WeakRef<AudioToggleButton> button) {
  if (button) co_await button->openSheet();
}

}  // namespace

// The empty label and the close icon last until the first setButton() gives the button its face.
OverlayIconButton::OverlayIconButton(std::function<AppTheme()> theme, std::function<void()> onPressed)
    : IconButton("", KitIcon::close, std::move(theme), std::move(onPressed)) {
  setTooltipKey(key_);
  longPress_ = Gtk::GestureLongPress::create(*this);
  longPress_->set_propagation_phase(Gtk::PHASE_TARGET);
  longPress_->signal_pressed().connect([this](double, double) {
    // Without a handler the flag stays unset, so a long hold still counts as an ordinary click on
    // release.
    if (!onLongPress_) return;
    longPressed_ = true;
    onLongPress_();
  });
  // A button hidden by rebuild() is unmapped, so `shown` then answers false.
  announcer_ = std::make_unique<DockTooltipAnnouncer>(
      EventLoop::current().clock(),
      DockTooltipAnnouncer::Hooks{.afterFrame = afterThisFrame,
                                  .shown = [this] { return get_mapped(); },
                                  .showTooltip = [this] { key_.show(DockTooltipAnnouncer::kShownFor); },
                                  .renewTooltip = [this] { renewKey(); }});
}

// Hides the tooltip so that it does not outlast the button it belongs to.
OverlayIconButton::~OverlayIconButton() { key_.hide(); }

// Runs for each shown button on every rebuild(), mostly with an unchanged description. Whatever
// affects the button's look has to be part of DisplayDockButton, or the comparison below would
// miss the change.
void OverlayIconButton::setButton(const DisplayDockButton& button) {
  // Each change lays out the row again, and over the picture redraws it.
  if (shown_ == button) return;
  shown_ = button;
  setFace(button.tooltip, button.icon);
  setActive(button.selected);
  setDimmed(button.dimmed);
  setIconFill(button.iconFill());
  announceOnTap_ = button.announceOnTap;
  mirrored_ = button.mirrored;
  nameDockWidget(*this, displayDockButtonKey(button.control));
}

void OverlayIconButton::renewKey() {
  // The old key is hidden first, because the next line overwrites it and this button could no
  // longer reach its tooltip. The new key then has to be attached again.
  key_.hide();
  key_ = TooltipKey();
  setTooltipKey(key_);
}

void OverlayIconButton::on_clicked() {
  // The release that ends a long press is no press.
  if (longPressed_) {
    // The flag is used up here, so the next click counts again.
    longPressed_ = false;
    return;
  }
  // The action goes first: if it rebuilds the dock at once, the new tooltip and announceOnTap_ are
  // already in place when the announcer is considered.
  IconButton::on_clicked();
  if (announceOnTap_) announcer_->pressed();
}

bool OverlayIconButton::on_button_press_event(GdkEventButton* event) {
  // A long press released outside the button brings no click to use up the flag. Clearing it on
  // each new press keeps it from swallowing the next real click.
  longPressed_ = false;
  // A secondary press stands for a long press. GDK also sends a separate double-click event after
  // the second press, and the type test keeps that one from running the handler once more.
  if (event->button == GDK_BUTTON_SECONDARY && event->type == GDK_BUTTON_PRESS && onLongPress_) {
    onLongPress_();
    return true;
  }
  return IconButton::on_button_press_event(event);
}

bool OverlayIconButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!mirrored_ || get_direction() != Gtk::TEXT_DIR_RTL) return IconButton::on_draw(cr);
  cr->save();
  // Moving the origin to the right edge and negating x maps x to width - x: in a button 40 wide, a
  // point at 10 is drawn at 30. The save and restore keep the flip from whatever is drawn next.
  cr->translate(get_allocated_width(), 0);
  cr->scale(-1, 1);
  const bool handled = IconButton::on_draw(cr);
  cr->restore();
  return handled;
}

// Bases are initialised before members, so the base gets its copy of `theme` before theme_ moves
// from it. The press handler reads session_ only on a later click, when the members exist.
AudioToggleButton::AudioToggleButton(ProviderContainer& container, std::shared_ptr<VirtualDisplaySession> session,
                                     std::function<AppTheme()> theme, std::shared_ptr<const AppLocalizations> texts)
    : OverlayIconButton(theme,
                        [this] {
                          if (session_) setWanted(!session_->audioEnabled.value());
                        }),
      container_(container),
      session_(std::move(session)),
      theme_(std::move(theme)),
      texts_(std::move(texts)) {
  // The sheet is spawned with a weak reference, so a button destroyed before the coroutine starts
  // is simply skipped.
  setOnLongPress([this] { spawn(runSoundSheet(weak_.weakRef()), "showing the sound sheet"); });
}

// Cuts the weak references before any member is destroyed, so the sheet's callbacks find no button
// from here on.
AudioToggleButton::~AudioToggleButton() { weak_.invalidate(); }

void AudioToggleButton::setWanted(bool wanted) {
  if (session_) session_->setAudioEnabled(wanted);
  spawn(storeDisplayWindowAudio(container_, wanted, std::nullopt), "storing the sound choice");
}

// The counterpart of setWanted(): here the wanted state is the option left empty.
void AudioToggleButton::setMuteHost(bool mute) {
  if (session_) session_->setMuteHostAudio(mute);
  spawn(storeDisplayWindowAudio(container_, std::nullopt, mute), "storing the sound choice");
}

Task<void> AudioToggleButton::openSheet() {
  auto* overlay = overlayAbove(*this);
  // Both an overlay above the button and a session are needed; lacking either, the long press
  // shows nothing.
  if (overlay == nullptr || !session_) co_return;
  // The button may be destroyed while the sheet is open, so the session is held by a local and the
  // callbacks go through a weak reference.
  auto session = session_;
  auto weak = weak_.weakRef();
  DisplaySoundSheetParams params;
  // One flag for this opening; it goes with the sheet's content.
  params.computerSound =
      std::make_shared<ComputerSoundState>(session->audioPlaying, session->hostAudioMuted, session->muteHostAudio);
  // These two point into the session itself. `owner` carries a shared pointer to it along with
  // them, so they stay valid as long as the parameters do.
  params.hostMuteSupported = &session->canMuteHost;
  params.audioWanted = &session->audioEnabled;
  params.owner = session;
  params.onWantedChanged = [weak](bool wanted) {
    if (weak) weak->setWanted(wanted);
  };
  params.onMuteHostChanged = [weak](bool mute) {
    if (weak) weak->setMuteHost(mute);
  };
  co_await showDisplaySoundSheet(*overlay, theme_, texts_, std::move(params));
}

SourceControls::SourceControls(std::function<void()> onPressed, std::function<void()> onLongPress)
    : onPressed_(std::move(onPressed)), onLongPress_(std::move(onLongPress)) {
  set_relief(Gtk::RELIEF_NONE);
  nameDockWidget(*this, "display-source-chip");
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.set_single_line_mode(true);
  label_.set_margin_start(6);
  // setChip() and setIcon() decide which of label, picture and glyph are visible. Without these
  // flags the show_all() below, and the dock's own, would reveal all three.
  label_.set_no_show_all(true);
  image_.set_no_show_all(true);
  glyph_.set_no_show_all(true);
  image_.set_size_request(kChipIconSide, kChipIconSide);
  setIconGlyph(arrow_, KitIcon::arrowDropDown);
  // Glyph and picture sit side by side but take turns: whenever one is made visible the other is
  // hidden.
  content_.pack_start(glyph_, Gtk::PACK_SHRINK);
  content_.pack_start(image_, Gtk::PACK_SHRINK);
  content_.pack_start(label_, Gtk::PACK_SHRINK);
  content_.pack_start(arrow_, Gtk::PACK_SHRINK);
  add(content_);
  longPress_ = Gtk::GestureLongPress::create(*this);
  longPress_->set_propagation_phase(Gtk::PHASE_TARGET);
  longPress_->signal_pressed().connect([this](double, double) {
    if (!onLongPress_) return;
    longPressed_ = true;
    onLongPress_();
  });
  content_.show_all();
}

SourceControls::~SourceControls() = default;

void SourceControls::setChip(const DisplaySourceChip& chip, double minHeight, double charWidth, const AppTheme& look) {
  const Argb foreground = look.colorScheme.onSurface;
  // The colour and height are compared along with the chip, so a theme with another foreground
  // restyles a chip whose content is the same.
  if (shown_ == chip && shownHeight_ == minHeight && shownForeground_ == foreground) return;
  shown_ = chip;
  shownHeight_ = minHeight;
  shownForeground_ = foreground;
  const KitTextStyle glyphStyle{.family = std::string(kitIconFontFamily), .size = 18};
  setIconGlyph(glyph_, chip.icon);
  setLabelAttributes(glyph_, glyphStyle, foreground);
  setLabelAttributes(arrow_, glyphStyle, foreground);
  label_.set_text(chip.label);
  setLabelAttributes(label_, KitTextStyle{.family = look.fontFamily, .size = kDockChipLabelSize}, foreground);
  // Turns a pixel limit into a character count: 100 pixels at 7 per character give 14. The floor
  // of 1 matters because GTK takes -1 as no limit at all.
  label_.set_max_width_chars(std::max(1, static_cast<int>(std::floor(chip.labelWidthLimit / charWidth))));
  label_.set_visible(!chip.hideLabel);
  set_tooltip_text(chip.tooltip);
  // The label may be hidden, so the accessible name comes from the tooltip text.
  get_accessible()->set_name(chip.tooltip);
  set_size_request(-1, static_cast<int>(minHeight));
  // A picture needs both an application source and a decoded icon. rebuild() calls setIcon()
  // first, so the pixbuf tested here is the current one.
  const bool picture = chip.kind == DisplaySourceKind::application && image_.get_pixbuf();
  image_.set_visible(picture);
  glyph_.set_visible(!picture);
}

void SourceControls::setIcon(const std::optional<MacAppIconBytes>& bytes) {
  // Rebuilds pass the same bytes again and again; this saves decoding them each time.
  if (bytes == iconBytes_) return;
  iconBytes_ = bytes;
  Glib::RefPtr<Gdk::Pixbuf> pixbuf;
  if (bytes && !bytes->empty()) {
    try {
      auto loader = Gdk::PixbufLoader::create();
      // The size has to be set before any data is written, as the loader fixes its dimensions
      // while reading the header.
      loader->set_size(kChipIconSide, kChipIconSide);
      loader->write(reinterpret_cast<const guint8*>(bytes->data()), bytes->size());
      // Closing tells the loader that the data is complete, and it throws for a truncated picture.
      // The pixbuf is therefore taken only afterwards.
      loader->close();
      pixbuf = loader->get_pixbuf();
    } catch (const Glib::Error&) {
      // Not a picture: the glyph stays.
      pixbuf.reset();
    }
  }
  if (pixbuf) {
    image_.set(pixbuf);
  } else {
    // Dropping the old picture matters beyond its looks: setChip() asks the image for its pixbuf
    // and would otherwise bring back the previous application's icon.
    image_.clear();
  }
  image_.set_visible(static_cast<bool>(pixbuf));
  glyph_.set_visible(!pixbuf);
}

bool SourceControls::on_button_press_event(GdkEventButton* event) {
  // As in OverlayIconButton, a new press forgets a long press that never ended in a click.
  longPressed_ = false;
  if (event->button == GDK_BUTTON_SECONDARY && event->type == GDK_BUTTON_PRESS && onLongPress_) {
    onLongPress_();
    return true;
  }
  return Gtk::Button::on_button_press_event(event);
}

void SourceControls::on_clicked() {
  if (longPressed_) {
    longPressed_ = false;
    return;
  }
  if (onPressed_) onPressed_();
}

struct DisplayControlDock::Impl {
  // The widgets are managed by their GTK parents, so these pointers own nothing.
  Gtk::Box* row = nullptr;
  HorizontalPointerScroll* scroll = nullptr;
  SourceControls* chip = nullptr;
  // Ordered by control for lookup only; the order on screen is the order of packing.
  std::map<DisplayDockControl, OverlayIconButton*> buttons;
  std::vector<ListenerRegistration> sessionListeners;
  ProviderSubscription preference, selectedHost, icons, apps;
  std::string watchedHost;
  bool watchingApps = false;
  // Icon paths already requested from the watched host.
  std::set<std::string> askedIconPaths;
  sigc::connection pendingRebuild;
  // The last allocated width, 0 until the first allocation.
  double width = 0;
  double charWidth = 7;
};

DisplayControlDock::DisplayControlDock(ProviderContainer& container, std::shared_ptr<VirtualDisplaySession> session,
                                       std::function<AppTheme()> theme, std::shared_ptr<const AppLocalizations> texts)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0),
      container_(container),
      session_(std::move(session)),
      theme_(std::move(theme)),
      texts_(std::move(texts)),
      impl_(std::make_unique<Impl>()) {
  auto& impl = *impl_;
  impl.row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  impl.row->set_halign(Gtk::ALIGN_CENTER);

  impl.chip = Gtk::make_managed<SourceControls>(
      [this] {
        // The view is consulted on each tap, so the chip opens the picker only if the latest
        // rebuild allows it.
        if (view_.chip.opensPicker && inputs_.onOpenApps) inputs_.onOpenApps();
      },
      [this] {
        if (!view_.chip.closeWindow) return;
        // The dialog data is copied here, so a rebuild while the dialog is open cannot change
        // which window it is about.
        spawn(runCloseWindowDialog(weak_.weakRef(), *view_.chip.closeWindow), "closing a window");
      });
  impl.row->pack_start(*impl.chip, Gtk::PACK_SHRINK);

  const auto place = [&](DisplayDockControl control, OverlayIconButton* button) {
    // Shown or hidden by the rebuild alone, whatever shows the window.
    button->set_no_show_all(true);
    impl.buttons[control] = button;
    impl.row->pack_start(*button, Gtk::PACK_SHRINK);
  };
  const auto addButton = [&](DisplayDockControl control, std::function<void()> press) {
    place(control, Gtk::make_managed<OverlayIconButton>(theme_, std::move(press)));
  };
  // Callbacks may be unset. They are read from inputs_ at the moment of the tap, so setInputs()
  // needs no new connections.
  const auto run = [](const std::function<void()>& action) {
    if (action) action();
  };
  // The order of these calls sets the order of the row, after the chip.
  addButton(DisplayDockControl::keyboard, [this, run] { run(inputs_.onToggleKeyboard); });
  addButton(DisplayDockControl::twoFinger, [this, run] { run(inputs_.onToggleTwoFingerMode); });
  addButton(DisplayDockControl::restart, [this, run] { run(inputs_.onRestartMac); });
  addButton(DisplayDockControl::quickAccess, [this] { toggleRemote(true); });
  addButton(DisplayDockControl::coverScreen, [this] { toggleRemote(false); });
  place(DisplayDockControl::sound, Gtk::make_managed<AudioToggleButton>(container_, session_, theme_, texts_));
  addButton(DisplayDockControl::fullScreen, [this, run] { run(inputs_.onToggleFullScreen); });
  addButton(DisplayDockControl::theatre, [this, run] { run(inputs_.onToggleTheatre); });
  place(DisplayDockControl::close,
        Gtk::make_managed<CloseDisplayButton>(theme_, [this, run] { run(inputs_.onClose); }));

  impl.scroll = Gtk::make_managed<HorizontalPointerScroll>(*impl.row);
  impl.scroll->hideScrollbar();
  // The strip starts at its right end: when the row is too wide the close
  // button stays in view and the chip is what scrolls away.
  auto adjustment = impl.scroll->adjustment();
  // This signal reports new bounds, not a new position, so scrolling by hand is not undone. A row
  // of 500 in a view of 300 starts at 200.
  adjustment->signal_changed().connect([adjustment] {
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  });
  pack_start(*impl.scroll, Gtk::PACK_EXPAND_WIDGET);

  if (session_) {
    const auto again = [this] { rebuild(); };
    // The loop takes the notifiers that share one type; the others hold different value types and
    // are added singly. Since rebuild() reads every value afresh, one callback serves them all.
    for (auto* notifier : {&session_->primaryOnly, &session_->audioAvailable, &session_->audioEnabled,
                           &session_->audioPlaying}) {
      impl.sessionListeners.push_back(notifier->addListener(again));
    }
    impl.sessionListeners.push_back(session_->displays.addListener(again));
    impl.sessionListeners.push_back(session_->createMode.addListener(again));
    impl.sessionListeners.push_back(session_->applications.addListener(again));
    impl.sessionListeners.push_back(session_->selectedWindowId.addListener(again));
  }
  impl.selectedHost = container_.listen(selectedProjectHostIdProvider, [this](const auto&, const auto&) { rebuild(); });

  auto context = get_pango_context();
  const auto look = theme_();
  Pango::FontDescription font(look.fontFamily);
  // Pango measures in units of 1/PANGO_SCALE, so the size is multiplied on the way in and the
  // width divided on the way out. The minimum of 1 keeps setChip() from dividing by zero.
  font.set_size(static_cast<int>(kDockChipLabelSize * PANGO_SCALE));
  const auto metrics = context->get_metrics(font);
  impl.charWidth = std::max(1.0, metrics.get_approximate_char_width() / static_cast<double>(PANGO_SCALE));
  rebuild();
  show_all();
}

DisplayControlDock::~DisplayControlDock() {
  weak_.invalidate();
  // The queued idle captures a plain `this` and must not run after the dock is gone.
  impl_->pendingRebuild.disconnect();
}

// Null stands for a button the current view leaves out. A control the constructor never placed
// makes at() throw.
OverlayIconButton* DisplayControlDock::button(DisplayDockControl control) const {
  auto* shown = impl_->buttons.at(control);
  return shown->get_visible() ? shown : nullptr;
}

SourceControls* DisplayControlDock::chip() const { return impl_->chip; }

AudioToggleButton* DisplayControlDock::soundButton() const {
  // The cast holds because the constructor places an AudioToggleButton under this control. Unlike
  // button(), this returns it even while hidden.
  return static_cast<AudioToggleButton*>(impl_->buttons.at(DisplayDockControl::sound));
}

void DisplayControlDock::setInputs(DisplayControlDockInputs inputs) {
  inputs_ = std::move(inputs);
  // The subscriptions move to the new host first, as rebuild() reads that host's preference and
  // may subscribe to its applications.
  watchHost();
  rebuild();
}

void DisplayControlDock::watchHost() {
  auto& impl = *impl_;
  // The isOpen() test lets the first call through even when the host id equals the empty initial
  // value.
  if (impl.watchedHost == inputs_.hostId && impl.preference.isOpen()) return;
  impl.watchedHost = inputs_.hostId;
  // What was asked of the former host says nothing about the new one: its icons may be requested
  // again, and rebuild() subscribes anew once the flag is cleared.
  impl.askedIconPaths.clear();
  impl.watchingApps = false;
  impl.apps = {};
  impl.icons = {};
  impl.preference = container_.listen(virtualDisplayPreferenceProvider(inputs_.hostId),
                                      [this](const auto&, const auto&) { rebuild(); });
}

void DisplayControlDock::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  auto& impl = *impl_;
  // Only a new width matters. Rebuilding on every allocation could loop, since a rebuild sets size
  // requests that lead to another allocation.
  if (allocation.get_width() == impl.width) return;
  impl.width = allocation.get_width();
  // The chip's width follows the dock's; changing it now would resize the
  // row inside its own allocation.
  if (impl.pendingRebuild.connected()) return;
  // One queued idle is enough, as rebuild() reads the newest width when it runs. Returning false
  // ends the source, so a later change can queue another.
  impl.pendingRebuild = Glib::signal_idle().connect([this] {
    rebuild();
    return false;
  });
}

void DisplayControlDock::warn(std::string text) {
  AppSnackBars::showWarning(*container_.read(snackBarSlotProvider), std::move(text));
}

void DisplayControlDock::toggleRemote(bool quickAccess) {
  if (!session_) return;
  DisplayRemoteToggle toggle;
  // The current state comes from the inputs, not from the session. A flip therefore shows on the
  // button only after the owner passes the new value through setInputs().
  toggle.current = quickAccess ? inputs_.quickAccessEnabled : inputs_.coverScreenEnabled;
  auto session = session_;
  toggle.request = [session, quickAccess](bool enabled) {
    return quickAccess ? session->setQuickAccess(enabled) : session->setCoverScreen(enabled);
  };
  auto weak = weak_.weakRef();
  toggle.shown = [weak] { return static_cast<bool>(weak); };
  toggle.flip = [weak, quickAccess] {
    const auto& flip = quickAccess ? weak->inputs_.onToggleQuickAccess : weak->inputs_.onToggleCoverScreen;
    if (flip) flip();
  };
  toggle.warn = [weak](std::string text) { weak->warn(std::move(text)); };
  spawn(runDisplayRemoteToggle(std::move(toggle), texts_), "changing a host setting");
}

Task<void> DisplayControlDock::confirmCloseWindow(DisplayCloseWindowDialog dialog) {
  auto* overlay = overlayAbove(*this);
  if (overlay == nullptr) co_return;
  // After the wait only locals and the by-value `dialog` are used, so the answer can be handled
  // even if the dock has gone meanwhile.
  auto session = session_;
  OverlayOptions options;
  options.title = dialog.title;
  if (dialog.description) options.description = *dialog.description;
  options.asDialog = true;
  options.actionsAlignment = ActionsAlignment::end;
  options.actions = UnifiedOverlay::confirmActions(*texts_, theme_, dialog.confirmLabel, std::nullopt, true);
  const auto answer = co_await overlay->show(std::move(options));
  // Only a confirmed close reaches the host; cancel and dismissal do nothing.
  if (answer == std::optional<std::string>(overlayConfirmed) && session) session->closeWindow(dialog.windowId);
}

void DisplayControlDock::rebuild() {
  auto& impl = *impl_;
  DisplayDockInputs in;
  // A width given by the owner wins over the allocated one, which is still 0 before the first
  // layout.
  in.width = inputs_.availableWidth > 0 ? inputs_.availableWidth : impl.width;
  in.compact = inputs_.placement == DisplayDockPlacement::windowedStrip;
  in.fullScreen = inputs_.fullScreen;
  in.theatre = inputs_.theatre;
  in.keyboardVisible = inputs_.keyboardVisible;
  in.twoFingerMode = inputs_.twoFingerMode;
  // Supplying the callback is what offers the restart button; there is no separate flag.
  in.restartOffered = static_cast<bool>(inputs_.onRestartMac);
  in.quickAccessEnabled = inputs_.quickAccessEnabled;
  in.coverScreenEnabled = inputs_.coverScreenEnabled;
  in.hostId = inputs_.hostId;
  in.hostName = inputs_.hostName;
  in.selectedProjectHostId = *container_.read(selectedProjectHostIdProvider);
  if (session_) {
    in.primaryOnly = session_->primaryOnly.value();
    in.displays = session_->displays.value();
    in.applications = session_->applications.value();
    in.selectedWindowId = session_->selectedWindowId.value();
    in.createMode = session_->createMode.value();
    in.audioAvailable = session_->audioAvailable.value();
    in.audioEnabled = session_->audioEnabled.value();
    in.audioPlaying = session_->audioPlaying.value();
  }
  if (!inputs_.hostId.empty()) {
    const auto preference = container_.read(virtualDisplayPreferenceProvider(inputs_.hostId));
    // With no value at hand the default preference stays, and the listener from watchHost()
    // rebuilds when one arrives.
    if (const auto* stored = preference.valueOrNull()) in.preference = *stored;
  }
  view_ = displayDockView(in, *texts_);

  const auto look = theme_();
  const auto keys = displayDockKeysOf(inputs_.placement);
  // The names follow the placement, so a dock that changes placement is renamed in place.
  nameDockWidget(*impl.scroll, keys.scroll);
  nameDockWidget(*impl.row, keys.row);
  // The floating controls keep their own width; the bars centre the row.
  const bool pill = inputs_.placement == DisplayDockPlacement::floatingPill;
  impl.scroll->set_hexpand(!pill);
  impl.scroll->set_halign(pill ? Gtk::ALIGN_CENTER : Gtk::ALIGN_FILL);
  impl.scroll->takeChildWidth(pill);

  // Stays empty for any source but an application, which makes setIcon() clear the former picture.
  std::optional<MacAppIconBytes> iconBytes;
  const bool appSource = view_.chip.kind == DisplaySourceKind::application && in.preference.bundleId &&
                         !in.preference.bundleId->empty() && !inputs_.hostId.empty();
  if (appSource) {
    // The host's applications and icons are watched only while an
    // application is shown, so other docks cause no host requests.
    if (!impl.watchingApps) {
      // Keeps later rebuilds from subscribing again; watchHost() clears it when the host changes.
      impl.watchingApps = true;
      const auto again = [this](const auto&, const auto&) { rebuild(); };
      impl.icons = container_.listen(macAppIconsProvider(inputs_.hostId), again);
      impl.apps = container_.listen(macAppsProvider(inputs_.hostId), again);
    }
    const auto icons = container_.read(macAppIconsProvider(inputs_.hostId));
    const auto installed = container_.read(macAppsProvider(inputs_.hostId));
    const auto* application = displayPreferredApplication(in.preference, in.applications);
    const auto icon = displayChipIcon(in.preference, application, *icons, installed.valueOrNull());
    iconBytes = icon.bytes;
    // insert() reports true only for a path not asked before, so the many rebuilds cause one
    // request per path and host. When the icon arrives, the icons subscription rebuilds the dock.
    if (icon.fetchPath && impl.askedIconPaths.insert(*icon.fetchPath).second) {
      spawn(fetchChipIcon(container_.read(macAppsProvider(inputs_.hostId).notifier()), *icon.fetchPath),
            "fetching an application icon");
    }
  }
  // The icon goes first because setChip() chooses between picture and glyph by the pixbuf already
  // in place.
  impl.chip->setIcon(iconBytes);
  impl.chip->setChip(view_.chip, view_.minHeight, impl.charWidth, look);

  const int side = static_cast<int>(view_.slotWidth);
  for (auto& [control, button] : impl.buttons) {
    const auto shown = std::find_if(view_.buttons.begin(), view_.buttons.end(),
                                    [control = control](const auto& other) { return other.control == control; });
    if (shown != view_.buttons.end()) {
      button->setButton(*shown);
      button->set_size_request(side, side);
    }
    // Buttons left out are hidden rather than removed, so the pointers in the map stay valid and a
    // returning button keeps its place in the row.
    button->set_visible(shown != view_.buttons.end());
  }
}

}  // namespace vessa::ui
