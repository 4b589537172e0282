#pragma once

// What the connection diagnostics sharing row of the devices settings shows
// and what moving its switch does. GTK-free, so every case is tested without
// a window; the view only draws the row and shows the consent sheet.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async_value.h"
#include "core/async/task.h"
#include "database/tables/connection_telemetry_choices.h"

namespace vessa {

class ConnectionTelemetryConsent;
class ProviderContainer;

// Fixed English texts: telemetry is a beta matter, outside the catalogue.
inline constexpr char connectionTelemetrySharingTitle[] = "Connection diagnostics sharing";
inline constexpr char connectionTelemetrySharingOffText[] = "Diagnostics sharing is off.";
inline constexpr char connectionTelemetrySharingOnText[] = "You can stop sharing at any time.";
inline constexpr char connectionTelemetrySharingWaitingText[] =
    "Waiting to confirm your choice. Diagnostics sharing has not started.";
// Shown by the row and by the consent prompt when a choice was not stored.
inline constexpr char connectionTelemetrySaveFailedText[] = "Could not save your diagnostics choice.";

struct ConnectionTelemetrySharingRow {
  // Nothing at all is shown while false.
  bool visible = false;
  bool on = false;
  std::string subtitle;
  bool enabled = false;
  bool operator==(const ConnectionTelemetrySharingRow&) const = default;
};

// Shown to beta testers and to anyone whose choice is "allow", so a user who
// left the beta can still withdraw; on exactly for "allow". A choice being
// read again keeps its previous value on screen but cannot be changed.
ConnectionTelemetrySharingRow connectionTelemetrySharingRow(
    bool betaTester, const AsyncValue<std::optional<ConnectionTelemetryChoice>>& choice, bool hasConsent);
// The same from the beta flag, the choice and the consent providers.
ConnectionTelemetrySharingRow connectionTelemetrySharingRow(ProviderContainer& container);

// Shows the consent sheet and answers "allow", "decline" or "dismissed".
using ConnectionTelemetryConsentAsk = std::function<Task<std::string>()>;

// The user moved the switch: on asks through the sheet and records its
// answer, whatever it is; off records "decline" without asking. Never
// throws: a failure is logged and answered as the text to show.
Task<std::optional<std::string>> changeConnectionTelemetrySharing(std::shared_ptr<ConnectionTelemetryConsent> consent,
                                                                  bool on, ConnectionTelemetryConsentAsk ask);

}  // namespace vessa
