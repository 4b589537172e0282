#pragma once

#include <string>
#include <vector>

#include "core/text/json.h"
#include "core/providers/providers.h"

namespace vessa {

// Whether the signed-in account has a computer that can host: unknown until
// a complete device list of this account arrived.
enum class RegisteredHostState { unknown, present, absent };

class RegisteredHostStateNotifier : public Notifier<RegisteredHostState> {
 public:
  // Unknown again whenever the signed-in user changes.
  RegisteredHostState build() override;
  // From a complete device list of `userId`; a list of another account than
  // the signed-in one changes nothing.
  void resolveSnapshot(const std::string& userId, const std::vector<Json>& devices);
};

extern const NotifierProvider<RegisteredHostStateNotifier> registeredHostStateProvider;

// The account has a host, but this device has no host configured yet.
extern const Provider<const bool> hostAccessPendingProvider;

// This build runs on desktops, which can become the account's host.
extern const Provider<const bool> hostMissionDesktopProvider;

}  // namespace vessa
