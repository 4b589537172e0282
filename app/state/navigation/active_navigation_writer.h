#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

struct FileBrowserNavState;

// The one writer of what the user has open, for the navigation profile of
// the moment: the active project or the profile pane, and per project the
// selected session, the idea a session is made from, the file browser, the
// list filter and the pinned section. A write is marked for the account
// (with this installation's id as origin) when the profile is not "local",
// navigation sync is on and, for a project, its id is a UUID; the filter,
// the pinned section and the rail stay on this device.
//
// A project that is not one of the profile's account projects is refused:
// nothing is written (the store may reset an active navigation that points
// at a project that is gone). Failures of the project writes are logged and
// swallowed; those of the accept check, of reading the active row and of the
// operations that say so reach the caller.
class ActiveNavigationWriter {
 public:
  explicit ActiveNavigationWriter(Ref ref) : ref_(std::move(ref)) {}

  // Opens the project on its stored profile section, selecting the session
  // first when both kind ("agent", "tmux", "new") and id are given (one
  // without the other selects nothing). No project is clearProject.
  Task<void> record(std::optional<std::string> projectId, std::optional<std::string> sessionKind = std::nullopt,
                    std::optional<std::string> sessionId = std::nullopt);
  // Nothing selected, the stored section kept. Failures reach the caller.
  Task<void> clearProject();
  // Back from the profile pane to the remembered project, or clearProject
  // when none is remembered.
  Task<void> closeProfile();
  // The profile pane on `section`, else the stored one, else "devices"; the
  // active project stays remembered. Failures reach the caller.
  Task<void> recordProfile(std::optional<std::string> section = std::nullopt);
  Task<void> clearProjectSession(std::string projectId);
  Task<void> setFileBrowserState(std::string projectId, FileBrowserNavState state);
  // The shared marker when the write is marked and the idea may sync, else
  // the device-only one; the other is cleared. No idea clears both.
  Task<void> setCreatingSessionIdea(std::optional<std::string> ideaId, std::string projectId, bool ideaMaySync);
  // Selects a fresh launcher draft (kind "new"); its id is returned also
  // when the project is refused or the write failed.
  Task<std::string> recordNewSessionDraft(std::string projectId);
  // While the project still has the draft selected, the launched session
  // replaces it; false when the user has moved on. Failures reach the caller.
  Task<bool> handoffNewSessionDraft(std::string draftId, std::string projectId, std::string sessionId);
  // While the project still has the draft selected, nothing is selected.
  Task<bool> clearNewSessionDraftIfCurrent(std::string draftId, std::string projectId);
  // Device-only columns; the row is made when missing. Failures reach the
  // caller.
  Task<void> setPinnedExpanded(std::string projectId, bool expanded);
  // "all", "starred" or "followUp".
  Task<void> setSessionListFilter(std::string projectId, std::string filter);
  // Collapses the navigation rail (a device preference; no navigation row
  // is touched). Nothing expands it from here. Failures reach the caller.
  Task<void> setRailExpanded();

 private:
  struct ProjectWrite;
  // The profile, whether the project is accepted, the mark and the origin.
  Task<ProjectWrite> prepare(const std::string& projectId, bool mayMark);
  // A write of the profile's own row, which names no project to guard.
  ProjectWrite profileWrite();
  Task<bool> replaceNewSessionDraft(std::string draftId, std::string projectId,
                                    std::optional<std::string> sessionId);

  Ref ref_;
};

extern const Provider<ActiveNavigationWriter> activeNavigationWriterProvider;

}  // namespace vessa
