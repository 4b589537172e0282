#pragma once

#include <optional>
#include <string>

#include "core/providers.h"
#include "core/task.h"

namespace vessa {

// A saved host being edited in the profile.
struct HostDraft {
  std::string name;
  // An address or relay host name, and a user name, are filled in.
  bool canSave = false;
  bool operator==(const HostDraft&) const = default;
};

// The host being edited, or none. Host editing has no form yet, so no draft
// is ever started and there is nothing to delete.
class HostEditNotifier : public Notifier<std::optional<HostDraft>> {
 public:
  std::optional<HostDraft> build() override { return std::nullopt; }
  void clear() { setState(std::nullopt); }
  // Deletes the edited host and forgets the draft; without one, nothing.
  Task<void> deleteEditing() {
    clear();
    co_return;
  }
};
inline const NotifierProvider<HostEditNotifier> hostEditProvider("hostEdit");

}  // namespace vessa
