#include "state/devices/connection_telemetry_sharing.h"

#include <exception>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "state/connection/connection_nudges.h"
#include "state/connection/telemetry_consent.h"
#include "state/diagnostics/connection_telemetry_consent.h"

namespace vessa {

ConnectionTelemetrySharingRow connectionTelemetrySharingRow(
    bool betaTester, const AsyncValue<std::optional<ConnectionTelemetryChoice>>& choice, bool hasConsent) {
  const auto* held = choice.valueOrNull();
  const ConnectionTelemetryChoice* current = held != nullptr && held->has_value() ? &**held : nullptr;
  ConnectionTelemetrySharingRow row;
  row.on = current != nullptr && current->choice == "allow";
  row.visible = betaTester || row.on;
  if (!row.on) {
    row.subtitle = connectionTelemetrySharingOffText;
  } else if (current->localUploadedAt) {
    row.subtitle = connectionTelemetrySharingOnText;
  } else {
    row.subtitle = connectionTelemetrySharingWaitingText;
  }
  row.enabled = hasConsent && !choice.isLoading();
  return row;
}

ConnectionTelemetrySharingRow connectionTelemetrySharingRow(ProviderContainer& container) {
  return connectionTelemetrySharingRow(*container.read(connectionTelemetryBetaProvider),
                                       container.read(connectionTelemetryChoiceProvider),
                                       container.read(connectionTelemetryConsentProvider) != nullptr);
}

Task<std::optional<std::string>> changeConnectionTelemetrySharing(std::shared_ptr<ConnectionTelemetryConsent> consent,
                                                                  bool on, ConnectionTelemetryConsentAsk ask) {
  if (!consent) co_return std::nullopt;
  std::exception_ptr failure;
  try {
    std::string answer = "decline";
    if (on) {
      auto asking = ask();
      answer = co_await std::move(asking);
    }
    auto recording = consent->recordChoice(std::move(answer));
    co_await std::move(recording);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return std::nullopt;
  logLine("Connection telemetry sharing switch failed (" + errorTypeName(failure) + ").");
  co_return std::string(connectionTelemetrySaveFailedText);
}

}  // namespace vessa
