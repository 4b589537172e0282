/*
 * Shows which chat data route is in use and lets the user change it. Three providers feed
 * refresh(), which writes their state into the widgets; a move of the switch by the user goes
 * through toggled() to the stored preference. The two directions meet in the switch's active
 * property, and showing_ tells them apart. A save that fails is logged, reported in a snack bar if
 * the view is on screen, and followed by a refresh.
 */
#include "ui/diagnostics/chat_data_route_switch.h"

#include <exception>
#include <memory>
#include <string>

#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/chat/chat_data_route.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {

namespace {

constexpr Duration kNotSavedShownFor = seconds(4);

}  // namespace

ChatDataRouteSwitch::ChatDataRouteSwitch(FrameContext& context)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), context_(context), texts_(context.l10n.l10n()) {
  set_name("connection-diagnostics-data-route");
  const auto theme = context_.theme();
  setLabelAttributes(title_, {.family = theme.fontFamily, .size = 14, .weight = 500}, theme.colorScheme.onSurface);
  title_.set_xalign(0);
  setLabelAttributes(subtitle_, {.family = theme.fontFamily, .size = 12}, theme.colorScheme.onSurfaceVariant);
  subtitle_.set_text(std::string(texts_->connectionDataRouteSubtitle()));
  subtitle_.set_xalign(0);
  subtitle_.set_line_wrap(true);
  text_.pack_start(title_, Gtk::PACK_SHRINK);
  text_.pack_start(subtitle_, Gtk::PACK_SHRINK);
  switch_.set_name("connection-diagnostics-data-route-switch");
  switch_.set_valign(Gtk::ALIGN_CENTER);
  pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(switch_, Gtk::PACK_SHRINK);
  show_all_children();
  // Shown only for the experiment's account, whatever shows the sheet.
  set_no_show_all(true);
  switch_.property_active().signal_changed().connect([this] { toggled(); });
  auto onChange = [this](const auto&, const auto&) { refresh(); };
  allowed_ = context_.container.listen(chatPostgresAllowedProvider, onChange);
  enabled_ = context_.container.listen(chatPostgresEnabledProvider, onChange);
  preference_ = context_.container.listen(deviceDataRoutePreferenceProvider, onChange);
  refresh();
}

// Weak references are invalidated first, so a save still running finds no view when it resumes and
// ends without touching one.
ChatDataRouteSwitch::~ChatDataRouteSwitch() {
  weak_.invalidate();
  allowed_.close();
  enabled_.close();
  preference_.close();
}

void ChatDataRouteSwitch::refresh() {
  const bool allowed = *context_.container.read(chatPostgresAllowedProvider);
  set_visible(allowed);
  // The title and switch keep their old values while hidden; the change that allows the account
  // again runs refresh() and updates them.
  if (!allowed) return;
  const bool enabled = *context_.container.read(chatPostgresEnabledProvider);
  const bool loading = context_.container.read(deviceDataRoutePreferenceProvider).isLoading();
  title_.set_text(texts_->connectionDataRouteTitle(enabled ? std::string(texts_->connectionDataRoutePostgres())
                                                           : std::string(texts_->connectionDataRouteCurrent())));
  // set_active() notifies synchronously and so calls toggled(). Without the flag, a route read
  // from the provider would be saved again as if the user had chosen it.
  showing_ = true;
  switch_.set_active(enabled);
  showing_ = false;
  switch_.set_sensitive(!loading);
  switch_.get_accessible()->set_name(title_.get_text());
}

void ChatDataRouteSwitch::toggled() {
  if (showing_) return;
  const DeviceDataRoute route = switch_.get_active() ? DeviceDataRoute::postgres : DeviceDataRoute::legacy;
  // Captures nothing on purpose: a coroutine lambda reads its captures from the lambda object, and
  // that is gone when toggled() returns. Parameters are kept in the coroutine's own frame and
  // survive the wait.
  auto save = [](WeakRef<ChatDataRouteSwitch> shown, std::shared_ptr<DeviceDataRoutePreference> preference,
                 DeviceDataRoute route) -> Task<void> {
    std::exception_ptr failure;
    try {
      co_await preference->setRoute(route);
    } catch (...) {
      failure = std::current_exception();
    }
    auto* view = shown.get();
    if (!failure || view == nullptr) co_return;
    logFailure("connection-diagnostics", "the data route was not saved", failure);
    if (view->get_mapped()) view->sayNotSaved();
    // The switch still stands where the user moved it, so it is set back to the route the provider
    // reports.
    view->refresh();
  };
  spawn(save(weak_.weakRef(), context_.container.read(deviceDataRoutePreferenceProvider.notifier()), route),
        "data route switch");
}

void ChatDataRouteSwitch::sayNotSaved() {
  auto& slot = *context_.container.read(snackBarSlotProvider);
  AppSnackBars::showError(slot, std::string(texts_->connectionDataRouteSaveFailed()));
  // Kept to tell this bar from a later one: if another is posted after 2 s, current() differs when
  // the timer ends at 4 s, and the newer bar stays.
  const auto posted = slot.current();
  barLifetime_ = Timer::oneShot(kNotSavedShownFor, [&slot, posted] {
    if (slot.current() == posted) slot.dismiss();
  });
}

}  // namespace vessa::ui
