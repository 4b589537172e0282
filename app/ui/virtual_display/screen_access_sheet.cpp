/*
 * Shows a sheet with a host's screen recording permission and a switch for agent access.
 * showScreenAccessSheet builds a model shared by the waiting coroutine, the content widget and any
 * change under way, then shows the widget and starts a fresh probe. The widget rebuilds its rows
 * whenever the model, the probed status or the stored defaults change. A flipped switch goes to
 * the model, whose change notice leads back to a rebuild. Closing the sheet closes the model, but
 * a running change keeps it alive until it ends.
 */
#include "ui/virtual_display/screen_access_sheet.h"

#include <glibmm/main.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/connection/host_handle.h"
#include "state/connection/connection_manager.h"
#include "state/hosts/hosts_provider.h"
#include "state/virtual_display/host_screen_access_defaults.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

// Gives no name when the host list has no value, the host is not in it, or its name is empty.
std::optional<std::string> hostNameOf(ProviderContainer& container, const std::string& hostId) {
  const auto hosts = container.read(hostsProvider);
  if (const auto* list = hosts.valueOrNull()) {
    for (const auto& host : *list) {
      if (host.id == hostId && !host.name.empty()) return host.name;
    }
  }
  return std::nullopt;
}

// Coroutines of their own, not lambdas: a lambda's captures go with the
// lambda, which may go while the coroutine waits.
Task<void> refreshStatus(std::shared_ptr<HostScreenAccessStatusNotifier> status) { co_await status->refresh(); }
// The sheet may close while the change is under way: the model stays until
// it is done.
Task<void> toggleKeeping(std::shared_ptr<ScreenAccessSheetModel> model, bool wanted) { co_await model->toggle(wanted); }

}  // namespace

// `context` is a reference and is read only before the wait; afterwards the coroutine touches just
// the model it holds itself.
Task<void> showScreenAccessSheet(FrameContext& context, ScreenAccessSheetInputs inputs) {
  const auto texts = context.l10n.l10n();
  auto& container = context.container;
  auto manager = container.read(connectionManagerProvider);
  // Copied out before `inputs` is moved into the model below.
  const std::string hostId = inputs.hostId;
  auto status = container.read(hostScreenAccessStatusProvider(hostId).notifier());
  auto defaults = container.read(hostScreenAccessDefaultsWriterProvider);
  // The callbacks capture shared handles and the id by value, as the model may outlive both this
  // call and the sheet.
  auto model = std::make_shared<ScreenAccessSheetModel>(
      texts, std::move(inputs), [manager, hostId] { return currentHostHandle(manager, hostId); },
      [defaults, hostId](bool enabled) { return defaults->set(hostId, enabled); },
      [status] { return refreshStatus(status); }, context.overlay.slot());
  // A managed widget belongs to the container that takes it, so the content goes when the overlay
  // drops it. The model is shared and does not go with it.
  auto* content = Gtk::make_managed<ScreenAccessContentView>(container, model, hostId, context.theme, texts);
  OverlayOptions options;
  options.title = std::string(texts->screenAccessScreenAccess());
  options.content = content;
  // The sheet is opened before the probe is spawned, and the probe runs on its own, so a slow host
  // delays neither the sheet nor its closing.
  auto shown = context.overlay.show(std::move(options));
  // The first build shows the last probe; a fresh one follows.
  spawn(refreshStatus(std::move(status)), "probing screen access");
  co_await std::move(shown);
  // The content's destructor closes the model as well, in either order, so closing must bear being
  // repeated.
  model->close();
}

ScreenAccessContentView::ScreenAccessContentView(ProviderContainer& container,
                                                 std::shared_ptr<ScreenAccessSheetModel> model, std::string hostId,
                                                 std::function<AppTheme()> theme,
                                                 std::shared_ptr<const AppLocalizations> texts)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      container_(container),
      model_(std::move(model)),
      hostId_(std::move(hostId)),
      theme_(std::move(theme)),
      texts_(std::move(texts)) {
  set_name("screen-access-content");
  // This callback and the two subscriptions below capture `this`. The destructor clears the
  // callback by hand, while the subscriptions go as members.
  model_->setOnChanged([this] { refresh(); });
  // Ignores the values passed in, because refresh reads the current ones from the container
  // itself.
  auto again = [this](const auto&, const auto&) { refresh(); };
  status_ = container_.listen(hostScreenAccessStatusProvider(hostId_), again);
  defaults_ = container_.listen(hostScreenAccessDefaultsProvider, again);
  refresh();
}

// The callback is cleared before closing, so a change announced by close() cannot rebuild a widget
// that is being destroyed. It also matters later, when a running toggle still holds the model.
ScreenAccessContentView::~ScreenAccessContentView() {
  model_->setOnChanged(nullptr);
  model_->close();
}

// Builds one row: title and optional badge above the description and optional note, with `control`
// at the end. The row is managed but has no parent yet, so the caller must pack it. A null
// `control` leaves the end empty.
Gtk::Widget* ScreenAccessContentView::sheetRow(const std::string& title,
                                               std::optional<std::pair<std::string, Argb>> badge,
                                               const std::string& description, const std::optional<std::string>& note,
                                               Gtk::Widget* control) {
  const auto look = theme_();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_margin_top(6);
  row->set_margin_bottom(6);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* titleLabel = Gtk::make_managed<Gtk::Label>(title);
  setLabelAttributes(*titleLabel, KitTextStyle{look.fontFamily, 14, 500, 0}, look.colorScheme.onSurface);
  head->pack_start(*titleLabel, Gtk::PACK_SHRINK);
  if (badge) {
    auto* badgeLabel = Gtk::make_managed<Gtk::Label>(badge->first);
    setLabelAttributes(*badgeLabel, KitTextStyle{look.fontFamily, 11, 600, 0}, badge->second);
    head->pack_start(*badgeLabel, Gtk::PACK_SHRINK);
  }
  column->pack_start(*head, Gtk::PACK_SHRINK);
  // The description is wrapped in an optional so that it can share this loop with the note; it is
  // always present, and an absent note is skipped.
  for (const auto& [text, alpha] : {std::pair{std::optional(description), 0.6}, std::pair{note, 0.65}}) {
    if (!text) continue;
    auto* label = Gtk::make_managed<Gtk::Label>(*text);
    label->set_halign(Gtk::ALIGN_START);
    label->set_line_wrap(true);
    setLabelAttributes(*label, KitTextStyle{look.fontFamily, 11, 400, 1.3}, withOpacity(look.colorScheme.onSurface, alpha));
    column->pack_start(*label, Gtk::PACK_SHRINK);
  }
  row->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
  if (control) row->pack_start(*control, Gtk::PACK_SHRINK);
  return row;
}

// Rebuilds everything instead of updating in place. Removing the managed children destroys them,
// so the pointer to the old switch is cleared at once.
void ScreenAccessContentView::refresh() {
  for (auto* child : get_children()) remove(*child);
  switch_ = nullptr;
  const auto& texts = texts_;
  const auto look = theme_();
  const auto probe = publishedProbe(container_.read(hostScreenAccessStatusProvider(hostId_)));
  const auto defaults = container_.read(hostScreenAccessDefaultsProvider);
  const auto found = defaults->find(hostId_);
  // A host without an entry in the defaults counts as off.
  const auto view = model_->view(probe, found != defaults->end() && found->second, hostNameOf(container_, hostId_));
  pack_start(*sheetRow(std::string(texts->screenAccessScreenRecordingPermission()),
                       std::pair{view.permissionStatus, view.screenRecordingAllowed ? look.statusColors.success
                                                                                    : look.statusColors.warning},
                       view.permissionDetail, std::nullopt, nullptr),
             Gtk::PACK_SHRINK);
  Gtk::Widget* control = nullptr;
  // While a change runs, a spinner takes the switch's place, so no second change can be started
  // here and accessSwitch() returns null.
  if (view.busy) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_size_request(18, 18);
    spinner->start();
    control = spinner;
  } else {
    switch_ = Gtk::make_managed<Gtk::Switch>();
    switch_->set_name("screen-access-switch");
    setAccessibleId(*switch_, "screen-access-switch");
    // Set before the handler is connected; otherwise filling in the state would count as a flip by
    // the user and start a change.
    switch_->set_active(view.switchOn);
    switch_->set_sensitive(view.switchEnabled);
    switch_->set_valign(Gtk::ALIGN_CENTER);
    switch_->property_active().signal_changed().connect([this] {
      if (!switch_) return;
      const bool wanted = switch_->get_active();
      auto model = model_;
      // The change waits for the idle loop because it may call refresh, which would destroy the
      // switch in the middle of its own signal. The step captures the model and not `this`, so it
      // still works if the sheet closes first.
      Glib::signal_idle().connect_once([model, wanted] { spawn(toggleKeeping(model, wanted), "changing screen access"); });
    });
    control = switch_;
  }
  pack_start(*sheetRow(std::string(texts->screenAccessAgentScreenAccess()), std::nullopt, view.accessDescription,
                       view.accessNote, control),
             Gtk::PACK_SHRINK);
  // Widgets made here start hidden, so each rebuild has to show them again.
  show_all();
}

}  // namespace vessa::ui
