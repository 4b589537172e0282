#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/providers/providers.h"
#include "database/tables/pinned_links.h"

namespace vessa {

// The quick dial of the navigation profile: its live links and those saved
// while signed out, dial links first, then the most recently pinned or
// opened; each address once (the first row of it wins), rows still locked
// left out.
std::vector<PinnedLink> quickDialLinks(const std::vector<PinnedLink>& rows);
extern const StreamProvider<std::vector<PinnedLink>> pinnedLinksProvider;

// Whether the exact address is on the quick dial; false while the list
// loads.
extern const ProviderFamily<Provider<const bool>, std::string> linkStarredProvider;

// Every row of the profile's quick dial whose address is exactly `url`
// (the account's and the signed-out ones alike) is "the link" of that
// address for the operations below. Each operation that changes rows then
// asks the account sync to push at once, unless the profile is signed out.

// Unpins the address when it is pinned, else pins it with the title
// trimmed (none when blank); true when the address is now pinned.
Task<bool> toggleStarredLink(Ref ref, std::optional<std::string> title, std::string url);
// Marks the address opened now; kept on this device only.
Task<void> touchStarredLink(Ref ref, std::string url);
Task<void> removeStarredLink(Ref ref, std::string url);
// Pins the address to the bottom of the quick dial, or frees it.
Task<void> toggleDialPinned(Ref ref, bool pinned, std::string url);
// Moves the address's signed-out rows into the signed-in account; nothing
// while signed out.
Task<void> syncDialToOtherDevices(Ref ref, std::string url);
// Saved while signed out, or never accepted by the account.
bool isLocalOnlyDial(const PinnedLink& link);

}  // namespace vessa
