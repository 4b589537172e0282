#pragma once

#include <gtkmm/box.h>

#include <memory>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/projects/project_entry.h"
#include "state/session_list_pane/tmux_list_rows.h"
#include "ui/kit/frame_context.h"
#include "ui/session_list/session_list_regions.h"
#include "ui/session_list/session_row_slot.h"

namespace vessa {
class TmuxSelectionRestore;
}

namespace vessa::ui {

class PinnedNewSessionChip;
class SessionGrid;

// The tmux sessions of a host that belong to no project, for its unsorted
// project: a tap opens the session's terminal tab, the new-session card
// creates a named session.
class TmuxSessionList : public Gtk::Box {
 public:
  TmuxSessionList(FrameContext& context, ProjectEntry entry);
  ~TmuxSessionList() override;

  SessionGrid& grid() { return *grid_; }
  PinnedNewSessionChip& pinnedChip() { return *pinned_; }
  const TmuxListModel& model() const { return model_; }

 private:
  void refresh();
  void onTap(const TmuxSession& session, bool selected);
  void onCreateNew();
  NewSessionCardInputs newSessionInputs(bool selected, const std::string& filter);

  FrameContext& context_;
  ProjectEntry entry_;
  bool creating_ = false;
  TmuxListModel model_;
  std::string shownFilter_;
  // Outlives the grid, whose rows leave it as they go.
  SessionRowSlot::Slots slots_;
  std::unique_ptr<SessionGrid> grid_;
  std::unique_ptr<PinnedNewSessionChip> pinned_;
  std::unique_ptr<TmuxSelectionRestore> restore_;
  std::vector<ProviderSubscription> subscriptions_;
  // Follows the profile in scope.
  ProviderSubscription roles_;
  WeakRefFactory<TmuxSessionList> weak_{this};
};

}  // namespace vessa::ui
