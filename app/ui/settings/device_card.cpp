/*
 * Builds one account device's card from a finished model, with its badges, detail rows and status
 * line. The card's constructor lays everything out once and has no update path of its own, so a
 * changed model needs a new card. The status line is the exception: it listens to the registry and
 * to the connection it finds there, and rewrites its own text when either reports a change.
 * Optional parts come through the slots, which are tested before they are called, and a null
 * widget from one leaves its place out.
 */
#include "ui/settings/device_card.h"

#include "core/async/event_loop.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "state/connection/connection_manager.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/settings/host_cards.h"
#include "ui/settings/settings_text.h"

namespace vessa::ui {

namespace {

// Each detail row is a box of its own, so only this shared width makes the values of different
// rows start at the same place.
constexpr int kDetailLabelWidth = 104;

}  // namespace

// The foreground goes into the label's text attributes, while the background is kept for on_draw
// to paint. The padding enlarges the label's allocation, and so the painted shape around the text.
DeviceBadge::DeviceBadge(std::string text, Argb background, Argb foreground, const AppTheme& theme)
    : Gtk::Label(text), background_(background) {
  set_name("device-badge");
  setLabelAttributes(*this, KitTextStyle{theme.fontFamily, 11, 600, 0}, foreground);
  set_margin_start(0);
  set_padding(8, 2);
  set_valign(Gtk::ALIGN_CENTER);
}

// Fills the background first and lets Gtk::Label draw the text over it; the other order would
// cover the text. The corner radius is half the height, so a badge 22 high gets a radius of 11 and
// fully round ends.
bool DeviceBadge::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double height = get_allocated_height();
  roundedRectangle(cr->cobj(), {0, 0, double(get_allocated_width()), height}, height / 2);
  setSourceArgb(cr->cobj(), background_);
  cairo_fill(cr->cobj());
  return Gtk::Label::on_draw(cr);
}

DeviceDetailRow::DeviceDetailRow(const DeviceDetailRowModel& row, const AppTheme& theme)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
  const auto& scheme = theme.colorScheme;
  label_.set_text(row.label);
  label_.set_xalign(0);
  label_.set_size_request(kDetailLabelWidth, -1);
  styleLabel(label_, theme, SettingsText::body, withOpacity(scheme.onSurface, 0.6));
  value_.set_text(row.value);
  value_.set_xalign(0);
  value_.set_line_wrap(true);
  // Breaks between words where it can and inside a word where it must, so a long value without
  // spaces still fits the column.
  value_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  value_.set_selectable(true);
  styleLabel(value_, theme, SettingsText::body, scheme.onSurface);
  pack_start(label_, Gtk::PACK_SHRINK);
  pack_start(value_, Gtk::PACK_EXPAND_WIDGET);
}

// Listens only when a registry was passed and the device is another one that can host. Otherwise
// followed_ stays null and the line is worked out from the device data alone.
DeviceStatusText::DeviceStatusText(std::shared_ptr<const AppLocalizations> texts, std::function<AppTheme()> theme,
                                   AccountHost device, bool thisDevice, std::shared_ptr<ConnectionManager> connections,
                                   std::function<std::optional<std::string>()> relayDeviceName)
    : texts_(std::move(texts)),
      theme_(std::move(theme)),
      device_(std::move(device)),
      thisDevice_(thisDevice),
      connections_(std::move(connections)),
      relayDeviceName_(std::move(relayDeviceName)) {
  set_name("device-status");
  set_xalign(0);
  set_lines(2);
  set_line_wrap(true);
  set_ellipsize(Pango::ELLIPSIZE_END);
  if (connections_ && !thisDevice_ && device_.canHost) {
    // follow must run before refresh here, or the text would still describe the connection that
    // was just replaced.
    registryChanged_ = connections_->changes().addListener([this] {
      follow();
      refresh();
    });
    // Picks up a connection the registry already holds, without waiting for its next change.
    follow();
  }
  refresh();
}

// The listeners capture this, so they must be gone before the label is. Either of the last two may
// never have been set, when no connection was followed.
DeviceStatusText::~DeviceStatusText() {
  registryChanged_.remove();
  stateChanged_.remove();
  channelChanged_.remove();
}

// Moves the two listeners to the connection the registry holds now. If it is the same object
// nothing is touched; if it went from one to none, both listeners are removed and followed_
// becomes null. It doesn't update the text, which is left to the caller.
void DeviceStatusText::follow() {
  auto live = connections_->peek(device_.id);
  if (live == followed_) return;
  // The old listeners are removed while followed_ still keeps their connection alive.
  stateChanged_.remove();
  channelChanged_.remove();
  followed_ = std::move(live);
  if (!followed_) return;
  stateChanged_ = followed_->state().addListener([this] { refresh(); });
  channelChanged_ = followed_->channel().addListener([this] { refresh(); });
}

// Works out the whole line anew from the current state, so it can be called at any time. No
// connection gives an empty live, which differs from a held connection whose phase is not
// connected: that one gives facts with connected set to false.
void DeviceStatusText::refresh() {
  std::optional<LiveConnectionFacts> live;
  if (followed_) {
    live = LiveConnectionFacts{.connected = followed_->currentState().phase == ConnPhase::connected,
                               .channel = followed_->channel().value()};
    // The relaying device is looked up only for the userRelay channel, and only when a lookup was
    // given.
    if (live->channel == ConnectionChannel::userRelay && relayDeviceName_) live->relayDeviceName = relayDeviceName_();
  }
  const auto line = deviceStatusLine(*texts_, device_, thisDevice_, live, EventLoop::current().clock().now());
  set_text(line.text);
  const auto theme = theme_();
  const auto& scheme = theme.colorScheme;
  styleLabel(*this, theme, SettingsText::small, line.primary ? scheme.primary : withOpacity(scheme.onSurface, 0.6));
}

// The model is copied into model_, while the parameter references are used only during
// construction. Handlers that run later therefore capture their own copies. The time passed in
// serves the setup summary; the status line reads the clock itself.
DeviceCard::DeviceCard(std::shared_ptr<const AppLocalizations> texts, std::function<AppTheme()> theme,
                       const DeviceCardModel& model, std::shared_ptr<ConnectionManager> connections, Instant now,
                       DeviceCardSlots slots)
    : model_(model) {
  const auto current = theme();
  const auto& scheme = current.colorScheme;
  const auto& device = model.device;
  set_name("device-card-" + device.id);
  setAccessibleId(*this, "device-card-" + device.id);
  get_accessible()->set_name(model.title);
  setRadius(model.expanded ? 20 : 12);
  setFill(model.expanded ? std::optional(withOpacity(scheme.primaryContainer, 0.4)) : std::nullopt);
  setContentOpacity(model.opacity);
  setOnTap(slots.toggle);

  column_.set_border_width(12);
  column_.set_spacing(6);
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  auto* icon = Gtk::make_managed<Gtk::Label>();
  styleGlyph(*icon, model.icon, 20, scheme.onSurfaceVariant);
  if (model.iconMirrored && get_direction() == Gtk::TEXT_DIR_RTL) icon->set_angle(180);
  auto* title = Gtk::make_managed<Gtk::Label>(model.title);
  title->set_name("device-title");
  title->set_xalign(0);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  styleLabel(*title, current, SettingsText::title, scheme.onSurface);
  top->pack_start(*icon, Gtk::PACK_SHRINK);
  top->pack_start(*title, Gtk::PACK_EXPAND_WIDGET);
  column_.pack_start(*top, Gtk::PACK_SHRINK);

  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  for (const auto& badge : model.badges) {
    const bool own = badge.tone == DeviceBadgeTone::thisDevice;
    line->pack_start(*Gtk::make_managed<DeviceBadge>(badge.text, own ? scheme.primaryContainer : scheme.secondaryContainer,
                                                     own ? scheme.onPrimaryContainer : scheme.onSecondaryContainer,
                                                     current),
                     Gtk::PACK_SHRINK);
  }
  // Binds the device id to the lookup. It stays empty when the slot is empty, because
  // DeviceStatusText tests it before calling: a wrapper around an empty function would pass that
  // test and then throw.
  std::function<std::optional<std::string>()> relayDeviceName;
  if (slots.relayDeviceName) {
    relayDeviceName = [lookup = slots.relayDeviceName, id = device.id] { return lookup(id); };
  }
  // Passing null for the registry is what keeps the status line from following a connection when
  // the model says it should not.
  status_ = Gtk::make_managed<DeviceStatusText>(texts, theme, device, model.thisDevice,
                                                model.followsConnection ? std::move(connections) : nullptr,
                                                std::move(relayDeviceName));
  line->pack_start(*status_, Gtk::PACK_EXPAND_WIDGET);
  column_.pack_start(*line, Gtk::PACK_SHRINK);

  if (model.expanded) {
    auto* details = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    details->set_margin_top(6);
    for (const auto& row : model.rows) details->pack_start(*Gtk::make_managed<DeviceDetailRow>(row, current), Gtk::PACK_SHRINK);
    column_.pack_start(*details, Gtk::PACK_SHRINK);
    if (model.webPushSettings && slots.webPushSettings) {
      if (auto* settings = slots.webPushSettings()) column_.pack_start(*settings, Gtk::PACK_SHRINK);
    }
    // The summary needs the setup state itself, so the model's flag alone is not enough to
    // dereference it.
    if (model.setupSummary && device.setupState) {
      column_.pack_start(*Gtk::make_managed<HostSetupSummary>(*texts, current, *device.setupState, now),
                         Gtk::PACK_SHRINK);
    }
    if (model.hostControls) {
      if (slots.enhancedInputSwitch) {
        // The switch gets the host id chosen by the model, not the id of the device the card
        // shows.
        if (auto* control = slots.enhancedInputSwitch(model.enhancedInputHostId, device.name)) {
          column_.pack_start(*control, Gtk::PACK_SHRINK);
        }
      }
      auto* endpoints =
          Gtk::make_managed<AppActionButton>(model.endpointsSummary, ActionStyle::info, theme, KitIcon::travelExplore);
      endpoints->set_name("device-reachable-endpoints");
      setAccessibleId(*endpoints, "device-reachable-endpoints");
      endpoints->setTooltip(std::string(texts->reachableEndpointsTitle()));
      endpoints->set_halign(Gtk::ALIGN_START);
      // Captures copies of the device and the callback, as a click comes long after the
      // constructor's parameters are gone.
      endpoints->signal_clicked().connect([device, show = slots.showEndpoints] {
        if (show) show(device);
      });
      column_.pack_start(*endpoints, Gtk::PACK_SHRINK);
      if (model.directConnectionStatus && slots.directConnectionStatus) {
        if (auto* status = slots.directConnectionStatus()) {
          // It shows and hides itself with the probes; showing the card leaves it as it is.
          status->set_no_show_all(true);
          column_.pack_start(*status, Gtk::PACK_SHRINK);
        }
      }
    }
    for (const auto& name : model.namedProjects) {
      auto* project = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
      auto* folder = Gtk::make_managed<Gtk::Label>();
      styleGlyph(*folder, KitIcon::folder, 16, scheme.onSurfaceVariant);
      auto* label = Gtk::make_managed<Gtk::Label>(name);
      label->set_xalign(0);
      label->set_ellipsize(Pango::ELLIPSIZE_END);
      styleLabel(*label, current, SettingsText::body, scheme.onSurface);
      project->pack_start(*folder, Gtk::PACK_SHRINK);
      project->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
      column_.pack_start(*project, Gtk::PACK_SHRINK);
    }
    if (model.unnamedProjects) {
      auto* unnamed = Gtk::make_managed<Gtk::Label>(*model.unnamedProjects);
      unnamed->set_name("device-unnamed-projects");
      unnamed->set_xalign(0);
      styleLabel(*unnamed, current, SettingsText::body, withOpacity(scheme.onSurface, 0.45));
      column_.pack_start(*unnamed, Gtk::PACK_SHRINK);
    }
  }
  // Shown last, when all children are packed, so that one show_all reaches them.
  add(column_);
  show_all();
}

}  // namespace vessa::ui
