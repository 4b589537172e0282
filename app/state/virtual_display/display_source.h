#pragma once

// What the frame asks of a host's display before the display screens exist:
// which source to show, a wake nudge, and the application window wanted.

#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "database/tables/virtual_display_preferences.h"
#include "domain/virtual_display/vd_source_preference.h"

namespace vessa {

// The host's stored row as the database has it, none while none is stored.
extern const ProviderFamily<StreamProvider<std::optional<VirtualDisplayPreference>>, std::string>
    virtualDisplayPreferenceRowProvider;

// The host's stored source; the default mirror while none is stored.
Stream<VdSourcePreference> watchVirtualDisplayPreference(Ref ref, const std::string& hostId);
extern const ProviderFamily<StreamProvider<VdSourcePreference>, std::string> virtualDisplayPreferenceProvider;

// Upserts the host's row; completes once written.
Task<void> setVirtualDisplayPreference(ProviderContainer& container, std::string hostId,
                                       VdSourcePreference preference);

// A counter the display screen wakes the host's display on when it moves.
class DisplayWakeIntentNotifier : public Notifier<int> {
 public:
  int build() override { return 0; }
  int signal() {
    setState(state() + 1);
    return state();
  }
};
extern const ProviderFamily<NotifierProvider<DisplayWakeIntentNotifier>, std::string> displayWakeIntentProvider;

// The application window the display screen is asked to show, or none.
class RequestedDisplayWindowNotifier : public Notifier<std::optional<std::int64_t>> {
 public:
  std::optional<std::int64_t> build() override { return std::nullopt; }
  void set(std::optional<std::int64_t> windowId) { setState(windowId); }
};
extern const ProviderFamily<NotifierProvider<RequestedDisplayWindowNotifier>, std::string> requestedDisplayWindowProvider;

}  // namespace vessa
