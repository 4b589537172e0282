#pragma once

// The operation bar's Browse: the browser opens over the window at the
// effective landing, or the web home sheet when there is none.

#include <functional>
#include <optional>
#include <string>

namespace vessa {

class ProviderContainer;

// Text that may be an address: trimmed, not empty, without spaces or
// control characters. None otherwise.
std::optional<std::string> parseWebAddressLeniently(const std::optional<std::string>& text);

// Without an address the web home sheet opens and `closed` runs when it
// closes; with one the address opens as a link that is remembered, and
// `closed` runs at once. A host-local landing goes through the host it was
// remembered with; any other address opens in the system browser.
void showWebBrowser(ProviderContainer& container, std::string hostId, std::function<void()> closed,
                    std::optional<std::string> landingUrl);

}  // namespace vessa
