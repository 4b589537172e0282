#pragma once

// The host being edited in the devices section. Host editing has not been
// built yet, so nothing starts a draft: the state stays none.

#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

struct HostDraft {
  std::string name;
  // An address or relay host name, and a user name, are filled in.
  bool canSave = false;

  bool operator==(const HostDraft&) const = default;
};

class HostEditNotifier : public Notifier<std::optional<HostDraft>> {
 public:
  std::optional<HostDraft> build() override { return std::nullopt; }

  void clear() { setState(std::optional<HostDraft>()); }
  // Saving and deleting come with host editing; a draft fails rather than
  // being dropped as if it were stored.
  Task<void> save();
  Task<void> deleteEditing();
};

extern const NotifierProvider<HostEditNotifier> hostEditProvider;

}  // namespace vessa
