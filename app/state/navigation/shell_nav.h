#pragma once

#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

// What the main window shows, as the frame reads it.
struct ShellNavState {
  std::optional<std::string> activeProjectId;
  // "project", "profile" or none.
  std::optional<std::string> activeNavItemKind;
  bool railExpanded = true;
  std::string profileSection = "devices";

  bool profileOpen() const { return activeNavItemKind == "profile"; }
  bool operator==(const ShellNavState&) const = default;
};

// Holds nothing of its own: the state is the stored navigation of the
// profile (the boot snapshot until the store answers), and every operation
// writes through the active navigation writer, so a choice made on another
// device moves the frame like a local one. An operation completes once its
// write has; the writer decides which failures reach the caller.
class ShellNav : public Notifier<ShellNavState> {
 public:
  ShellNavState build() override;

  // Nothing is written for a project the profile does not own.
  Task<void> selectProject(std::string projectId);
  // On the stored section, else "devices".
  Task<void> openProfile();
  Task<void> selectProfileSection(std::string section);
  // Back to the project remembered with the profile pane, else none.
  Task<void> closeProfile();
  Task<void> clearProject();
  // Collapses the rail; nothing in the frame expands it again.
  Task<void> setRailExpanded();
};

extern const NotifierProvider<ShellNav> shellNavProvider;

}  // namespace vessa
