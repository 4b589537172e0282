/*
 * Builds the row list for tmux sessions in one pass over copied inputs. Sessions are sorted,
 * filtered by hidden state and role, split into pinned and other, and then appended behind the
 * new-session card. The anchor is recorded while rows are appended, so its index depends on the
 * order of those steps.
 */
#include "state/session_list_pane/tmux_list_rows.h"

#include <algorithm>

#include "state/session_list_pane/agent_list_rows.h"

namespace vessa {

TmuxListModel buildTmuxListModel(const TmuxListInputs& inputs) {
  TmuxListModel model;
  const auto& roles = inputs.roles;
  model.roleFilter = sessionListRoleFilter(inputs.selection.filter);
  const std::optional<std::string> selectedTmuxId =
      inputs.selection.selectedKind == "tmux" ? inputs.selection.selectedId : std::nullopt;

  std::vector<TmuxSession> sessions = inputs.sessions;
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const TmuxSession& a, const TmuxSession& b) { return a.activity > b.activity; });
  std::vector<TmuxSession> shown;
  // Until the roles are loaded it is unknown which names are hidden, so no session is listed
  // unless hidden ones are to be revealed anyway.
  if (inputs.revealHidden || roles) {
    for (const auto& session : sessions) {
      const auto& hidden = roles ? roles->hiddenTmuxNames() : std::vector<std::string>{};
      if (!inputs.revealHidden && std::find(hidden.begin(), hidden.end(), session.name) != hidden.end()) continue;
      const SessionListRole role = roles ? roles->tmuxRole(session.name) : SessionListRole::none;
      if (model.roleFilter && role != *model.roleFilter) continue;
      shown.push_back(session);
    }
  }
  std::vector<TmuxSession> pinned;
  std::vector<TmuxSession> others;
  for (const auto& session : shown) {
    // A role filter turns pinning off: the sessions then form one group by activity, without a
    // header.
    const bool isPinned = !model.roleFilter && roles && roles->isPinnedTmux(session.name);
    (isPinned ? pinned : others).push_back(session);
  }
  const auto isSelected = [&](const TmuxSession& session) {
    // An open tab decides alone, even if it matches no session here; the navigation's selection
    // counts only without a tab. Host "h1" and session "work" match the tab id "h1/work".
    if (inputs.selectedTabId) return *inputs.selectedTabId == inputs.hostId + "/" + session.name;
    return selectedTmuxId == session.id;
  };

  model.rows.push_back({.kind = TmuxListRowKind::newSession, .key = kNewSessionRowKey, .selected = inputs.creating});
  if (model.roleFilter && roles && shown.empty()) {
    model.rows.push_back({.kind = TmuxListRowKind::filterHint, .key = "filter-hint"});
  }
  if (!pinned.empty()) model.rows.push_back({.kind = TmuxListRowKind::pinnedHeader, .key = kPinnedHeaderRowKey});
  model.pinnedCount = static_cast<int>(pinned.size());
  for (const auto* group : {&pinned, &others}) {
    for (const auto& session : *group) {
      const bool selected = isSelected(session);
      // The first selected row wins. The size is read before the push, so it is that row's own
      // index: with the card, the pinned header and two pinned sessions ahead, the first other
      // session gets 4.
      if (selected && !model.anchorKey) {
        model.anchorKey = "tmux/" + session.name;
        model.anchorIndex = model.rows.size();
      }
      model.rows.push_back({.kind = TmuxListRowKind::session,
                            .key = "tmux-session-" + session.id,
                            .session = session,
                            .selected = selected,
                            .gridEligible = true});
    }
  }
  // Index 0 holds because the new-session card is pushed before any other row.
  if (!model.anchorKey && inputs.creating) {
    model.anchorKey = kNewSessionRowKey;
    model.anchorIndex = 0;
  }
  return model;
}

}  // namespace vessa
