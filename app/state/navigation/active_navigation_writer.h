#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/providers.h"
#include "core/task.h"

namespace vessa {

// The writer of what the user has open: the active project of the current
// profile and the session selected in it. A write is marked for the account
// when the profile is an account's, navigation sync is on and the project
// id is a UUID; other projects stay on this device.
class ActiveNavigationWriter {
 public:
  explicit ActiveNavigationWriter(Ref ref) : ref_(std::move(ref)) {}

  // Opens the project on its stored profile section, selecting the session
  // first when both kind ("agent", "tmux", "new") and id are given (one
  // without the other selects nothing). Nothing is written without a
  // profile or for a project that is not one of the profile's; failures are
  // logged, never raised.
  Task<void> record(std::string projectId, std::optional<std::string> sessionKind = std::nullopt,
                    std::optional<std::string> sessionId = std::nullopt);

 private:
  Ref ref_;
};

inline const Provider<ActiveNavigationWriter> activeNavigationWriterProvider(
    "activeNavigationWriter", [](Ref ref) { return std::make_shared<ActiveNavigationWriter>(ref); });

}  // namespace vessa
