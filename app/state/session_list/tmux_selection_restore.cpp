/*
 * Reattaches the tmux session that a project's saved selection names. Each reconcile compares the
 * selection with the listed sessions and starts at most one attach, remembering its id so repeated
 * calls with the same selection do nothing.
 */
#include "state/session_list/tmux_selection_restore.h"

#include <algorithm>
#include <utility>

namespace vessa {

TmuxSelectionRestore::TmuxSelectionRestore(std::string hostId, std::string projectId, std::string projectPath,
                                           Attach attach)
    : hostId_(std::move(hostId)),
      projectId_(std::move(projectId)),
      projectPath_(std::move(projectPath)),
      attach_(std::move(attach)) {}

void TmuxSelectionRestore::showProject(std::string projectId, std::string projectPath) {
  // Only another project clears the memory; a new path for the same project does not cause a
  // second attach.
  if (projectId != projectId_) {
    inFlight_.reset();
    lastRestored_.reset();
  }
  projectId_ = std::move(projectId);
  projectPath_ = std::move(projectPath);
}

void TmuxSelectionRestore::reconcile(const ProjectNavSelection& selection,
                                     const std::vector<TmuxSession>& unsortedSessions,
                                     const std::optional<std::string>& selectedTabId) {
  if (selectedTabId) return;
  if (selection.selectedKind != "tmux" || !selection.selectedId || selection.selectedId == lastRestored_) return;
  const auto found = std::find_if(unsortedSessions.begin(), unsortedSessions.end(),
                                  [&](const TmuxSession& session) { return session.id == *selection.selectedId; });
  // A session not listed yet leaves lastRestored_ alone, so a later list that contains it can
  // still restore it.
  if (found == unsortedSessions.end() || inFlight_ == found->id) return;
  inFlight_ = found->id;
  // Both ids are set before attach_ runs, so a reconcile called from within it returns early.
  lastRestored_ = found->id;
  auto done = attach_({.hostId = hostId_,
                       .projectId = projectId_,
                       .name = found->name,
                       .tmuxSessionId = found->id,
                       .projectPath = projectPath_.empty() ? std::nullopt : std::optional(projectPath_)});
  // A failed attach is not retried from here; it only frees the slot.
  done.onCompleteWith([self = weak_.weakRef()](const Future<void>& attached) {
    (void)attached.error();
    if (self) self->inFlight_.reset();
  });
}

}  // namespace vessa
