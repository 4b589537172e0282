/*
 * Asks the user about sharing connection diagnostics in an overlay route and turns the way it
 * closes into a string. The body text, the switch row and the button are built first and handed
 * over in the options. The button's click handler reads the switch and closes the route with the
 * matching answer, while the coroutine waits for that result. Nothing is stored here, so acting on
 * the answer is left to the caller.
 */
#include "ui/diagnostics/connection_telemetry_consent_sheet.h"

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

#include <optional>
#include <utility>

#include "state/kit/kit_paint.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

// Fixed English texts: telemetry is a beta matter, outside the catalogue.
constexpr char kTitle[] = "Help improve connections";
constexpr char kBody[] =
    "This beta build can share connection diagnostics with the Vessa Link team: which routes were tried (LAN, "
    "Tailscale, direct, P2P, relay), how long each took, which one won, your public IP address and approximate "
    "location, network carrier, and time zone. Session content, file paths, and hostnames are never sent. Your "
    "choice is recorded either way and we won't ask again for this build. You can change it anytime in Profile "
    "\u203a Devices.";
// Serves both as the visible title and as the switch's accessible name, so a screen reader
// announces the words on screen.
constexpr char kShareTitle[] = "Share connection diagnostics";
constexpr char kProceed[] = "Proceed";

// The label is managed and returned without a parent, so the container that takes it in owns it.
Gtk::Widget* bodyText(const AppTheme& theme) {
  auto* body = Gtk::make_managed<Gtk::Label>(kBody);
  body->set_name("connection-telemetry-body");
  body->set_xalign(0);
  body->set_line_wrap(true);
  body->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // Caps the natural width; without it the long text would ask for far wider lines before it
  // wrapped.
  body->set_max_width_chars(60);
  setLabelAttributes(*body, {.family = theme.fontFamily, .size = 14, .weight = 400, .lineHeight = 1.43},
                     withOpacity(theme.colorScheme.onSurface, 0.7));
  return body;
}

// The title with the switch at the end; a click on the title moves it too.
Gtk::Switch* shareRow(Gtk::Box& bar, const AppTheme& theme) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_name("connection-telemetry-share-row");
  row->set_margin_top(8);
  row->set_margin_bottom(8);
  auto* title = Gtk::make_managed<Gtk::Label>(kShareTitle);
  title->set_xalign(0);
  title->set_line_wrap(true);
  setLabelAttributes(*title, {.family = theme.fontFamily, .size = 15, .weight = 500, .lineHeight = 1.3},
                     theme.colorScheme.onSurface);
  auto* share = Gtk::make_managed<Gtk::Switch>();
  share->set_name("connection-telemetry-share-switch");
  setAccessibleId(*share, "connection-telemetry-share-switch");
  share->get_accessible()->set_name(kShareTitle);
  share->set_valign(Gtk::ALIGN_CENTER);
  share->set_active(true);
  // A label has no window of its own to receive button events, so an event box around it catches
  // the click.
  auto* titleBox = Gtk::make_managed<Gtk::EventBox>();
  titleBox->add(*title);
  // The switch is held by bare pointer, which works because it sits in the same row as the title
  // and lives as long. Buttons other than the primary one return false, so their events travel on
  // to the parents.
  titleBox->signal_button_release_event().connect([share](GdkEventButton* event) {
    if (event->button != 1) return false;
    share->set_active(!share->get_active());
    return true;
  });
  row->pack_start(*titleBox, Gtk::PACK_EXPAND_WIDGET);
  row->pack_start(*share, Gtk::PACK_SHRINK);
  bar.pack_start(*row, Gtk::PACK_SHRINK);
  return share;
}

}  // namespace

Task<std::string> showConnectionTelemetryConsentSheet(FrameContext& context) {
  const auto theme = context.theme();
  OverlayOptions options;
  options.title = kTitle;
  options.content = bodyText(theme);
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  bar->set_name("connection-telemetry-bottom-bar");
  auto* share = shareRow(*bar, theme);
  // An action of the route, so the route gives it the keyboard focus.
  auto* proceed = Gtk::make_managed<AppActionButton>(kProceed, ActionStyle::primary, context.theme);
  proceed->set_name("connection-telemetry-proceed");
  setAccessibleId(*proceed, "connection-telemetry-proceed");
  // The switch is read at the click and not when the sheet opens, so its last position decides.
  proceed->signal_clicked().connect([proceed, share] {
    UnifiedOverlay::closeRouteOf(*proceed, std::string(share->get_active() ? "allow" : "decline"));
  });
  options.bottomBar = bar;
  options.actions = {proceed};
  options.actionsAlignment = ActionsAlignment::center;
  options.captureKey = "connection-telemetry-sheet";
  // Kept in a variable and awaited further down: the panel can be named only while the route is
  // up, and the await ends after it has closed.
  auto shown = context.overlay.show(std::move(options));
  // The route is on top as soon as it is pushed.
  if (auto* panel = context.overlay.topPanel()) {
    panel->set_name("connection-telemetry-sheet");
    setAccessibleId(*panel, "connection-telemetry-sheet");
  }
  // The answer is empty when the route closed without a value; both values of the button pass
  // through unchanged.
  const std::optional<std::string> answer = co_await std::move(shown);
  co_return answer.value_or("dismissed");
}

}  // namespace vessa::ui
