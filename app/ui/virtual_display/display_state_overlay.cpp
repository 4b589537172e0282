#include "ui/virtual_display/display_state_overlay.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/child_release.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {
namespace {

// The picture area is dark whatever the theme (the video canvas is black),
// so the overlay's texts are light in both brightnesses.
constexpr Argb kSurface = 0xFF000000;
constexpr Argb kText = 0xFFFFFFFF;
constexpr Argb kMutedText = 0xB3FFFFFF;
constexpr double kColumnMargin = 24;
constexpr int kWakeBottomWindowed = 40;
// Above the floating control pill.
constexpr int kWakeBottomFullScreen = 120;

double surfaceAlpha(DisplayOverlaySurface surface) {
  switch (surface) {
    case DisplayOverlaySurface::none:
      return 0;
    case DisplayOverlaySurface::half:
      return 0.5;
    case DisplayOverlaySurface::nearlyOpaque:
      return 0.92;
    case DisplayOverlaySurface::opaque:
      break;
  }
  return 1;
}

void keyed(Gtk::Widget& widget, const std::string& key) {
  widget.set_name(key);
  setAccessibleId(widget, key);
}

Gtk::Label* textLabel(const std::string& text, const AppTheme& theme, double size, int weight, Argb color) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(text);
  setLabelAttributes(*label, KitTextStyle{.family = theme.fontFamily, .size = size, .weight = weight}, color);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  label->set_halign(Gtk::ALIGN_CENTER);
  return label;
}

// The surface is dark in either brightness; its buttons take the dark
// scheme of the app's primary colour, so that a disabled one still reads.
std::function<AppTheme()> onDarkSurface(std::function<AppTheme()> theme) {
  return [theme = std::move(theme)] {
    auto shown = theme();
    if (shown.colorScheme.isDark()) return shown;
    auto dark = AppTheme::dark(shown.colorScheme.primary);
    dark.fontFamily = shown.fontFamily;
    return dark;
  };
}

Gtk::Widget* centred(Gtk::Widget& child) {
  child.set_halign(Gtk::ALIGN_CENTER);
  child.set_valign(Gtk::ALIGN_CENTER);
  return &child;
}

}  // namespace

struct DisplayStateOverlay::Content {
  DeferredChildRelease released;
  Gtk::Widget* shown = nullptr;
  AppActionButton* wakeButton = nullptr;
};

DisplayStateOverlay::DisplayStateOverlay(std::shared_ptr<VirtualDisplaySession> session,
                                         std::function<AppTheme()> theme,
                                         std::shared_ptr<const AppLocalizations> texts)
    : session_(std::move(session)),
      theme_(onDarkSurface(std::move(theme))),
      texts_(std::move(texts)),
      content_(std::make_unique<Content>()) {
  set_visible_window(false);
  set_above_child(false);
  set_no_show_all(true);
  set_hexpand(true);
  set_vexpand(true);
  auto listen = [this](Listenable& value) { listeners_.push_back(value.addListener([this] { refresh(); })); };
  listen(session_->deferredStart);
  listen(session_->phase);
  listen(session_->error);
  listen(session_->firstFrameDecoded);
  listen(session_->wakeOffered);
  listen(session_->wakeInFlight);
  if (session_->connection()) listen(session_->connection()->state());
  refresh();
}

DisplayStateOverlay::~DisplayStateOverlay() { listeners_.clear(); }

void DisplayStateOverlay::setInputs(DisplayStateOverlayInputs inputs) {
  if (inputs.cornerRadius != inputs_.cornerRadius) queue_draw();
  const bool changed = inputs.hostName != inputs_.hostName || inputs.fullScreen != inputs_.fullScreen ||
                       static_cast<bool>(inputs.onUnlock) != static_cast<bool>(inputs_.onUnlock) ||
                       inputs.unlocking != inputs_.unlocking;
  inputs_ = std::move(inputs);
  if (changed) built_ = false;
  refresh();
}

DisplayStateOverlayFacts DisplayStateOverlay::facts() const {
  return DisplayStateOverlayFacts{
      .deferredStart = session_->deferredStart.value(),
      .phase = session_->phase.value(),
      .error = session_->error.value(),
      .firstFrameDecoded = session_->firstFrameDecoded.value(),
      .wakeOffered = session_->wakeOffered.value(),
      .wakeInFlight = session_->wakeInFlight.value(),
      .connection = session_->connection() ? session_->connection()->state().value().phase : ConnPhase::idle,
      .unlockOffered = static_cast<bool>(inputs_.onUnlock),
      .unlocking = inputs_.unlocking,
  };
}

void DisplayStateOverlay::refresh() {
  const auto now = facts();
  const auto next = displayStateOverlayView(now);
  const bool errorChanged = next.kind == DisplayOverlayKind::error && now.error != shownError_;
  // A change of the wake action alone keeps the prompt: its button may be
  // the one whose click got here.
  const bool sameShape = built_ && next.kind == view_.kind && next.unlock == view_.unlock && !errorChanged;
  const bool surfaceChanged = next.surface != view_.surface;
  view_ = next;
  if (!sameShape) {
    shownError_ = now.error;
    rebuild();
  } else if (content_->wakeButton != nullptr) {
    content_->wakeButton->set_sensitive(view_.wakeEnabled);
  }
  if (surfaceChanged) queue_draw();
  // Hidden, the overlay has no window: it neither paints over the picture
  // nor takes the pointer from it.
  set_visible(view_.kind != DisplayOverlayKind::none);
}

void DisplayStateOverlay::rebuild() {
  built_ = true;
  content_->wakeButton = nullptr;
  // The old content may hold the button whose click rebuilt it.
  if (content_->shown != nullptr) content_->released.release(*this, *content_->shown);
  content_->shown = nullptr;
  Gtk::Widget* next = nullptr;
  switch (view_.kind) {
    case DisplayOverlayKind::none:
      return;
    case DisplayOverlayKind::startPrompt:
      next = buildStartPrompt();
      break;
    case DisplayOverlayKind::spinner:
      next = buildSpinner();
      break;
    case DisplayOverlayKind::wakePrompt:
      next = buildWakePrompt();
      break;
    case DisplayOverlayKind::disconnected:
      next = buildDisconnected();
      break;
    case DisplayOverlayKind::error:
      next = buildErrorBody();
      break;
  }
  content_->shown = next;
  add(*next);
  next->show_all();
}

Gtk::Widget* DisplayStateOverlay::buildStartPrompt() {
  auto* button = Gtk::make_managed<AppActionButton>(std::string(texts_->displayShowScreen()), ActionStyle::primary,
                                                    theme_, KitIcon::playArrow);
  keyed(*button, "display-start-deferred");
  button->signal_clicked().connect([this] {
    if (inputs_.onStart) inputs_.onStart();
  });
  return centred(*button);
}

Gtk::Widget* DisplayStateOverlay::buildSpinner() {
  return centred(*Gtk::make_managed<PulseSpinner>(nullptr, theme_, 32, kText, 1200));
}

Gtk::Widget* DisplayStateOverlay::buildWakePrompt() {
  const auto theme = theme_();
  auto* surface = Gtk::make_managed<Gtk::EventBox>();
  surface->set_visible_window(false);
  keyed(*surface, "display-wake-surface");
  surface->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  surface->signal_button_release_event().connect([this](GdkEventButton* event) {
    if (event->button != GDK_BUTTON_PRIMARY) return false;
    wake();
    return true;
  });
  auto* layers = Gtk::make_managed<Gtk::Overlay>();
  layers->add(*centred(*textLabel(std::string(texts_->displayHostDisplayMayOff()), theme, 15, 500, kText)));
  auto* button = Gtk::make_managed<AppActionButton>(std::string(texts_->displayWakeDisplay()), ActionStyle::primary,
                                                    theme_, KitIcon::lightMode);
  keyed(*button, "display-wake-action");
  button->set_halign(Gtk::ALIGN_CENTER);
  button->set_valign(Gtk::ALIGN_END);
  button->set_margin_bottom(inputs_.fullScreen ? kWakeBottomFullScreen : kWakeBottomWindowed);
  button->set_sensitive(view_.wakeEnabled);
  button->signal_clicked().connect([this] { wake(); });
  layers->add_overlay(*button);
  surface->add(*layers);
  content_->wakeButton = button;
  return surface;
}

void DisplayStateOverlay::wake() {
  if (!view_.wakeEnabled || session_->wakeInFlight.value()) return;
  session_->wakeDisplay();
}

Gtk::Widget* DisplayStateOverlay::buildDisconnected() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  column->pack_start(*textLabel(std::string(texts_->displayDisconnectedHost()), theme_(), 15, 500, kText),
                     Gtk::PACK_SHRINK);
  if (view_.unlock != DisplayUnlockButton::none) {
    const bool unlocking = view_.unlock == DisplayUnlockButton::unlocking;
    auto* button = Gtk::make_managed<AppActionButton>(
        std::string(unlocking ? texts_->displayUnlocking() : texts_->displayUnlockMac()), ActionStyle::primary, theme_,
        KitIcon::lockOpen);
    keyed(*button, "display-unlock-mac-action");
    button->set_halign(Gtk::ALIGN_CENTER);
    button->set_sensitive(!unlocking);
    button->signal_clicked().connect([this] {
      if (inputs_.onUnlock && !inputs_.unlocking) inputs_.onUnlock();
    });
    column->pack_start(*button, Gtk::PACK_SHRINK);
  }
  return centred(*column);
}

Gtk::Widget* DisplayStateOverlay::buildErrorBody() {
  const auto theme = theme_();
  const auto body = displayErrorBodyView(shownError_, *texts_);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  column->set_margin_start(kColumnMargin);
  column->set_margin_end(kColumnMargin);
  column->set_halign(Gtk::ALIGN_FILL);
  column->set_valign(Gtk::ALIGN_CENTER);

  auto* icon = Gtk::make_managed<Gtk::Label>();
  setIconGlyph(*icon, KitIcon::desktopAccessDisabled);
  setLabelAttributes(*icon, KitTextStyle{.family = std::string(kitIconFontFamily), .size = 44}, kMutedText);
  column->pack_start(*icon, Gtk::PACK_SHRINK);

  if (!inputs_.hostName.empty()) {
    auto* host = textLabel(inputs_.hostName, theme, 13, 500, kMutedText);
    host->set_ellipsize(Pango::ELLIPSIZE_END);
    host->set_single_line_mode(true);
    host->set_max_width_chars(40);
    column->pack_start(*host, Gtk::PACK_SHRINK);
  }

  auto* headline = textLabel(body.headlineText, theme, 15, 500, kText);
  headline->set_line_wrap(true);
  headline->set_max_width_chars(44);
  column->pack_start(*headline, Gtk::PACK_SHRINK);

  if (!body.detail.empty()) {
    auto* detail = textLabel(body.detail, theme, 13, 400, kMutedText);
    detail->set_line_wrap(true);
    detail->set_lines(3);
    detail->set_ellipsize(Pango::ELLIPSIZE_END);
    detail->set_max_width_chars(52);
    column->pack_start(*detail, Gtk::PACK_SHRINK);
  }

  auto* retry = Gtk::make_managed<AppActionButton>(std::string(texts_->commonRetry()), ActionStyle::primary, theme_,
                                                   KitIcon::refresh);
  retry->set_halign(Gtk::ALIGN_CENTER);
  retry->set_margin_top(6);
  retry->signal_clicked().connect([this] { session_->retry(); });
  column->pack_start(*retry, Gtk::PACK_SHRINK);
  return column;
}

bool DisplayStateOverlay::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double alpha = surfaceAlpha(view_.surface);
  if (alpha > 0) {
    // Its own window lies over the card, past the card's clip.
    const KitRect card{0, 0, double(get_allocated_width()), double(get_allocated_height())};
    cr->save();
    roundedRectangle(cr->cobj(), card, inputs_.cornerRadius);
    cr->clip();
    cr->set_source_rgba(((kSurface >> 16) & 0xFF) / 255.0, ((kSurface >> 8) & 0xFF) / 255.0, (kSurface & 0xFF) / 255.0,
                        alpha);
    cr->paint();
    cr->restore();
  }
  return Gtk::EventBox::on_draw(cr);
}

}  // namespace vessa::ui
