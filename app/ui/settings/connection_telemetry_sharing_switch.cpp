#include "ui/settings/connection_telemetry_sharing_switch.h"

#include <glibmm/main.h>

#include <optional>
#include <string>
#include <utility>

#include "state/connection/connection_nudges.h"
#include "state/connection/telemetry_consent.h"
#include "state/diagnostics/connection_telemetry_consent.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/diagnostics/connection_telemetry_consent_sheet.h"
#include "ui/kit/accessible_id.h"

namespace vessa::ui {

ConnectionTelemetrySharingSwitch::ConnectionTelemetrySharingSwitch(FrameContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context),
      row_(context.theme(), connectionTelemetrySharingTitle, "", SettingsSwitchRow::Layout{.padded = false},
           [this](bool on) { requested(on); }) {
  set_name("connection-telemetry-sharing");
  setAccessibleId(*this, "connection-telemetry-sharing");
  row_.subtitleLabel().set_name("connection-telemetry-sharing-subtitle");
  row_.toggle().set_name("connection-telemetry-sharing-switch");
  setAccessibleId(row_.toggle(), "connection-telemetry-sharing-switch");
  pack_start(row_, Gtk::PACK_SHRINK);
  show_all_children();
  // Shown only when the row says so, whatever shows the list.
  set_no_show_all(true);
  auto onChange = [this](const auto&, const auto&) { refresh(); };
  auto& container = context_.container;
  watches_.push_back(container.listen(connectionTelemetryBetaProvider, onChange));
  watches_.push_back(container.listen(connectionTelemetryChoiceProvider, onChange));
  watches_.push_back(container.listen(connectionTelemetryConsentProvider, onChange));
  refresh();
}

ConnectionTelemetrySharingSwitch::~ConnectionTelemetrySharingSwitch() {
  weak_.invalidate();
  watches_.clear();
}

void ConnectionTelemetrySharingSwitch::refresh() {
  shown_ = connectionTelemetrySharingRow(context_.container);
  set_visible(shown_.visible);
  row_.setSubtitle(shown_.subtitle);
  row_.setState(shown_.on, shown_.enabled && !changing_);
}

void ConnectionTelemetrySharingSwitch::requested(bool on) {
  // Acted on once the switch has finished its own change: a switch moved
  // back from inside that change reports the move again.
  Glib::signal_idle().connect_once([alive = weak_.weakRef(), on] {
    if (auto* view = alive.get()) view->change(on);
  });
}

void ConnectionTelemetrySharingSwitch::change(bool on) {
  if (changing_ || on == shown_.on) return;
  changing_ = true;
  // Until the choice is stored the switch shows the stored one.
  refresh();
  auto run = [](WeakRef<ConnectionTelemetrySharingSwitch> alive, FrameContext& context,
                std::shared_ptr<ConnectionTelemetryConsent> consent, bool on) -> Task<void> {
    auto ask = [&context] { return showConnectionTelemetryConsentSheet(context); };
    auto changing = changeConnectionTelemetrySharing(std::move(consent), on, std::move(ask));
    const std::optional<std::string> failed = co_await std::move(changing);
    auto* view = alive.get();
    if (view == nullptr) co_return;
    view->changing_ = false;
    view->refresh();
    if (failed && view->get_visible()) {
      AppSnackBars::showError(*view->context_.container.read(snackBarSlotProvider), *failed);
    }
  };
  spawn(run(weak_.weakRef(), context_, context_.container.read(connectionTelemetryConsentProvider), on),
        "connection telemetry sharing switch");
}

}  // namespace vessa::ui
