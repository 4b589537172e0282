#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "core/providers/providers.h"

namespace vessa {

// What merges of other devices' navigation tell the frame: when a remote
// device last made each project its active one, and a counter that rises
// when a remote device selected a session in a project.
struct NavigationRemoteSignals {
  std::optional<std::string> userId;
  std::map<std::string, Instant> projectPointers;
  std::optional<std::string> pulseProjectId;
  std::int64_t sessionPulse = 0;

  bool operator==(const NavigationRemoteSignals&) const = default;
};

class NavigationRemoteSignalsNotifier : public Notifier<NavigationRemoteSignals> {
 public:
  NavigationRemoteSignals build() override { return {}; }

  // Another user starts from nothing; the same user keeps what it had.
  void useUser(std::optional<std::string> userId);
  void recordProjectPointer(const std::string& projectId);
  void pulseSession(const std::string& projectId);
};

extern const NotifierProvider<NavigationRemoteSignalsNotifier> navigationRemoteSignalsProvider;

}  // namespace vessa
