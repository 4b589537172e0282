#pragma once

// Where the in-app browser lands: always this device's last address, and for
// a signed-in user with web address sync on the account's landing row, which
// follows the user from device to device.

#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/providers/provider_container.h"
#include "core/providers/providers.h"
#include "database/tables/browser_navigation_states.h"
#include "services/browser/browser_record_seals.h"

namespace vessa {

// Remembers the address (and, for a loopback page, its host; "local" is
// written as this installation's id so other devices know which computer it
// was) on this device, and in the account when sync is on.
Task<void> rememberWebLanding(Ref ref, std::optional<std::string> url, std::optional<std::string> hostId);
// The same for a view, which holds the container rather than a provider.
Task<void> rememberWebLanding(ProviderContainer& container, std::optional<std::string> url,
                              std::optional<std::string> hostId);

// Switched on, the device's landing goes to the account and a downlink pass
// is asked for, so a newer one of another device can arrive; switched off,
// the account row's pending change is dropped (nothing is deleted remotely).
Task<void> setWebAddressSyncEnabled(Ref ref, bool enabled);
Task<void> setWebAddressSyncEnabled(ProviderContainer& container, bool enabled);

// The signed-in user's landing row as stored here; a single none signed out.
extern const StreamProvider<std::optional<BrowserNavigationState>> browserNavigationStateProvider;

// The account row's landing while sync is on, a user is signed in and the
// row is open on this device; else the device's own.
WebLanding effectiveWebLandingOf(bool syncEnabled, const std::optional<std::string>& userId,
                                 const std::optional<BrowserNavigationState>& row, const WebLanding& deviceLanding);
extern const Provider<const WebLanding> effectiveWebLandingContentProvider;
// The URL of that landing alone.
extern const Provider<const std::optional<std::string>> effectiveWebLandingProvider;

}  // namespace vessa
