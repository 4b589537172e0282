/*
 * Turns one AgentListInputs value into the rows of a session list, keeping no state between calls.
 * buildAgentListModel first works out what the navigation selects, then drops sessions by search,
 * hidden state and role, and puts the rest into catalog order. The ordered sessions are split into
 * pinned ones and a history, and the rows are written from the new-session card up to the footer.
 * The anchor key comes last, since it depends on both the pending launches and the ordered
 * sessions. Lookups hold pointers and indexes into the inputs and the ordered list, so neither may
 * change while a model is built.
 */
#include "state/session_list_pane/agent_list_rows.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <tuple>
#include <utility>

#include "domain/session_catalog/session_reactive_projection.h"
#include "domain/session_list/session_time_buckets.h"

namespace vessa {
namespace {

using RefIdentity = std::tuple<AgentKind, std::optional<PiFlavor>, std::string>;

// The time bucket and sort time a catalog entry gives its session. The sort time may be missing,
// and the pinned split then falls back to ownActivity.
struct Placement {
  int bucket = 0;
  std::optional<Instant> sortTime;
};

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which a plain char can hold for bytes above 127.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Builds the same pair of kind and id that the pinned roles carry, so it can be looked up in
// pinnedKeys. An agent session is known there by its id alone, without agent kind or flavor.
std::pair<std::string, std::string> roleKeyOf(const ListedSession& session) {
  if (const auto* ref = std::get_if<AgentSessionRef>(&session)) return {"agent", ref->id};
  return {"tmux", std::get<TmuxSession>(session).name};
}

std::optional<Placement> placementOf(const ListedSession& session, const std::map<RefIdentity, Placement>& agents,
                                     const std::map<std::string, Placement>& tmux) {
  if (const auto* ref = std::get_if<AgentSessionRef>(&session)) {
    const auto found = agents.find({ref->agent, ref->piFlavor, ref->id});
    return found == agents.end() ? std::nullopt : std::optional(found->second);
  }
  const auto found = tmux.find(std::get<TmuxSession>(session).name);
  return found == tmux.end() ? std::nullopt : std::optional(found->second);
}

// For an agent session, activityAt wins and updatedAt is used only when it is missing.
std::optional<Instant> ownActivity(const ListedSession& session) {
  if (const auto* ref = std::get_if<AgentSessionRef>(&session)) return ref->activityAt ? ref->activityAt : ref->updatedAt;
  return std::get<TmuxSession>(session).activity;
}

// While a tab is current it alone decides, and the navigation selection is not consulted even if
// the tab matches no listed session. For a tmux session the tab id is host and name: host "h1" and
// session "build" match the tab "h1/build".
bool isSelection(const ListedSession& session, const AgentListInputs& inputs) {
  const auto& selection = inputs.selection;
  if (const auto* ref = std::get_if<AgentSessionRef>(&session)) {
    if (inputs.selectedTabId) return agentSessionTabId(inputs.hostId, *ref) == *inputs.selectedTabId;
    return selection.selectedKind == "agent" && selection.selectedId == ref->id;
  }
  const auto& name = std::get<TmuxSession>(session).name;
  if (inputs.selectedTabId) return inputs.hostId + "/" + name == *inputs.selectedTabId;
  return selection.selectedKind == "tmux" && selection.selectedId == name;
}

AgentListRow sessionRow(const std::string& hostId, const ListedSession& session) {
  if (const auto* ref = std::get_if<AgentSessionRef>(&session)) {
    return {.kind = AgentListRowKind::agentSession, .key = agentRowKey(hostId, *ref), .ref = *ref};
  }
  const auto& tmux = std::get<TmuxSession>(session);
  return {.kind = AgentListRowKind::tmuxSession, .key = projectTmuxRowKey(tmux.name), .tmux = tmux};
}

}  // namespace

std::string agentRowKey(const std::string& hostId, const AgentSessionRef& ref) {
  return "agent-session-" + hostId + "-" + ref.indexKey();
}
std::string projectTmuxRowKey(const std::string& name) { return "project-tmux-" + name; }
std::string pendingRowKey(const std::string& launchId) { return "pending-agent-session-" + launchId; }
std::string timeDividerRowKey(int bucket) { return "time-divider-" + std::to_string(bucket); }

std::vector<ListedSession> orderProjectSessionsFromCatalog(const std::vector<AgentSessionRef>& refs,
                                                           const std::vector<CatalogSessionListEntry>& entries,
                                                           const std::vector<TmuxSession>& tmuxSessions) {
  // The maps point into the argument vectors, which outlive them; the sessions are copied only
  // when they enter the result.
  std::map<RefIdentity, const AgentSessionRef*> refsByIdentity;
  for (const auto& ref : refs) refsByIdentity[{ref.agent, ref.piFlavor, ref.id}] = &ref;
  std::map<std::string, const TmuxSession*> tmuxByName;
  for (const auto& session : tmuxSessions) tmuxByName[session.name] = &session;
  std::vector<ListedSession> ordered;
  ordered.reserve(entries.size());
  for (const auto& entry : entries) {
    // An entry with a key is looked up as an agent session only. If its ref is not there, the
    // entry is skipped and its tmux name is not tried. Two entries naming the same session put it
    // in the result twice.
    if (entry.key) {
      const auto found = refsByIdentity.find({entry.key->agent, entry.key->piFlavor, entry.key->sessionId});
      if (found != refsByIdentity.end()) ordered.emplace_back(*found->second);
    } else if (entry.tmuxName) {
      const auto found = tmuxByName.find(*entry.tmuxName);
      if (found != tmuxByName.end()) ordered.emplace_back(*found->second);
    }
  }
  return ordered;
}

std::optional<SessionListRole> sessionListRoleFilter(const std::string& filter) {
  if (filter == "starred") return SessionListRole::starred;
  if (filter == "followUp") return SessionListRole::followUp;
  return std::nullopt;
}

AgentListModel buildAgentListModel(const AgentListInputs& inputs) {
  AgentListModel model;
  const auto& selection = inputs.selection;
  const auto& roles = inputs.roles;

  // Points into inputs.pending and is later compared by address to mark the selected row, so both
  // loops must go over that vector by reference. The first matching launch wins.
  const NewSessionReaching* selectedPending = nullptr;
  for (const auto& launch : inputs.pending) {
    const bool byLaunch = selection.selectedKind == "new" && selection.selectedId == launch.launchId;
    // The test for a present agentSessionId is needed: without it, a selection without an id would
    // equal a launch that has no session yet.
    const bool bySession = selection.selectedKind == "agent" && launch.agentSessionId &&
                           selection.selectedId == launch.agentSessionId;
    if (byLaunch || bySession) {
      selectedPending = &launch;
      break;
    }
  }
  model.pendingSelected = selectedPending != nullptr;
  // A "new" selection that names no pending launch counts as the new-session card being selected.
  model.newSelected = selection.selectedKind == "new" && !selectedPending;
  model.roleFilter = sessionListRoleFilter(selection.filter);
  // Judged on the unfiltered inputs, so a search or role filter that hides every session does not
  // make the list count as empty.
  model.hasRows = !inputs.refs.empty() || !inputs.visibleTmux.empty() || !inputs.pending.empty();
  model.nothingAtAll = !inputs.hasPageRow && !model.hasRows;
  model.knownEmpty = inputs.knownEmpty;
  if (model.nothingAtAll && !selectedPending && (selection.selectedKind == "agent" || selection.selectedKind == "tmux")) {
    model.restoringId = selection.selectedId;
  }
  // Without the roles it is unknown which sessions are hidden, so no session is listed until they
  // load, unless hidden ones are revealed anyway. The loops below rely on this: they use roles
  // without a check only when revealHidden is off, and then the roles are present.
  const bool rolesPending = !inputs.revealHidden && !roles;
  // Without roles every session has the role none, so a role filter then matches nothing.
  const auto roleOfAgent = [&](const std::string& id) { return roles ? roles->agentRole(id) : SessionListRole::none; };
  const auto roleOfTmux = [&](const std::string& name) { return roles ? roles->tmuxRole(name) : SessionListRole::none; };

  std::vector<AgentSessionRef> refs;
  refs.reserve(inputs.refs.size());
  if (!rolesPending) {
    for (const auto& ref : inputs.refs) {
      // A ref stays if its id is among the hits or sessionSearchHitFor finds a hit for it. Without
      // search results all refs pass this step, even when the query is not empty.
      if (inputs.searchResults && !inputs.searchResults->ids.contains(ref.id) &&
          !sessionSearchHitFor(*inputs.searchResults, ref)) {
        continue;
      }
      if (!inputs.revealHidden && roles->hiddenAgentIds().end() != std::find(roles->hiddenAgentIds().begin(),
                                                                              roles->hiddenAgentIds().end(), ref.id)) {
        continue;
      }
      if (model.roleFilter && roleOfAgent(ref.id) != *model.roleFilter) continue;
      refs.push_back(ref);
    }
  }
  std::vector<TmuxSession> tmux;
  tmux.reserve(inputs.visibleTmux.size());
  if (!rolesPending) {
    const std::string query = lowered(inputs.query);
    for (const auto& session : inputs.visibleTmux) {
      if (!inputs.revealHidden && std::find(roles->hiddenTmuxNames().begin(), roles->hiddenTmuxNames().end(),
                                            session.name) != roles->hiddenTmuxNames().end()) {
        continue;
      }
      if (model.roleFilter && roleOfTmux(session.name) != *model.roleFilter) continue;
      // Tmux sessions are searched by name here and not through the search results: the query
      // "Bui" keeps "my-build".
      if (!query.empty() && lowered(session.name).find(query) == std::string::npos) continue;
      tmux.push_back(session);
    }
  }
  auto ordered = orderProjectSessionsFromCatalog(refs, inputs.entries, tmux);

  std::map<RefIdentity, Placement> agentPlacements;
  std::map<std::string, Placement> tmuxPlacements;
  // Uses emplace, so the first entry for an identity sets its placement and later duplicates do
  // not change it.
  for (const auto& entry : inputs.entries) {
    const Placement placement{entry.bucketIndex, entry.sortTime};
    if (entry.key) agentPlacements.emplace(RefIdentity{entry.key->agent, entry.key->piFlavor, entry.key->sessionId}, placement);
    if (entry.tmuxName) tmuxPlacements.emplace(*entry.tmuxName, placement);
  }

  // Under a role filter this set stays empty, so pinned sessions that match the filter appear in
  // the history like the others and there is no pinned header.
  std::set<std::pair<std::string, std::string>> pinnedKeys;
  if (!model.roleFilter && roles) {
    for (const auto& pinned : roles->pinned()) pinnedKeys.emplace(pinned.sessionKind, pinned.sessionId);
  }
  // Indexes into `ordered`: the sessions themselves are copied once, into
  // their rows.
  std::vector<std::size_t> pinned;
  std::vector<std::size_t> unpinned;
  unpinned.reserve(ordered.size());
  // Walking the list once keeps the catalog order within both halves.
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    (!pinnedKeys.empty() && pinnedKeys.contains(roleKeyOf(ordered[i])) ? pinned : unpinned).push_back(i);
  }

  // Hands over indexes and a callback for the time of each one: the catalog's sort time first, the
  // session's own activity if there is none.
  const auto split = splitPinnedForCollapse(
      pinned,
      [&](std::size_t index) {
        const auto& session = ordered[index];
        const auto placement = placementOf(session, agentPlacements, tmuxPlacements);
        return placement && placement->sortTime ? placement->sortTime : ownActivity(session);
      },
      inputs.now);
  // A search shows every pinned match, so that none stays behind the collapsed header.
  const bool allPinnedShown = inputs.pinnedExpanded || !inputs.query.empty();
  const auto& pinnedShown = allPinnedShown ? pinned : split.shown;

  // Pending launches lead the history, in bucket 0.
  struct HistoryRow {
    AgentListRow row;
    int bucket;
  };
  std::vector<HistoryRow> history;
  history.reserve(inputs.pending.size() + unpinned.size());
  for (const auto& launch : inputs.pending) {
    history.push_back({{.kind = AgentListRowKind::pendingLaunch,
                        .key = pendingRowKey(launch.launchId),
                        .launch = launch,
                        .selected = &launch == selectedPending},
                       0});
  }
  // The unpinned sessions follow in catalog order, behind the launches.
  for (const std::size_t index : unpinned) {
    const auto placement = placementOf(ordered[index], agentPlacements, tmuxPlacements);
    history.push_back({sessionRow(inputs.hostId, ordered[index]), placement ? placement->bucket : 0});
  }
  // Counts pending launches and unpinned sessions per bucket; pinned ones are left out.
  std::array<int, kOlderSessionTimeBucket + 1> counts{};
  for (const auto& row : history) ++counts[std::clamp(row.bucket, 0, kOlderSessionTimeBucket)];
  // Turns the counts into running totals: 2, 1 and 3 in the first three buckets become 2, 3 and 6,
  // as long as these come before the older bucket. That last bucket is not reached by the loop and
  // keeps its own count.
  for (int bucket = 1; bucket < kOlderSessionTimeBucket; ++bucket) counts[bucket] += counts[bucket - 1];

  // An upper bound: each history row can bring one divider, and the 5 covers the new-session card,
  // status, pinned header, empty hint and footer.
  model.rows.reserve(history.size() * 2 + pinned.size() + 5);
  model.rows.push_back({.kind = AgentListRowKind::newSession, .key = kNewSessionRowKey});
  model.rows.push_back({.kind = AgentListRowKind::status, .key = kListStatusRowKey});
  if (!pinned.empty()) {
    // The total counts all pinned sessions of this list, shown only those that get a row.
    model.pinnedHeader = PinnedHeaderState{.total = static_cast<int>(pinned.size()),
                                           .shown = static_cast<int>(pinnedShown.size()),
                                           .allShown = allPinnedShown,
                                           .collapsible = inputs.query.empty() && !split.collapsed.empty()};
    model.rows.push_back({.kind = AgentListRowKind::pinnedHeader, .key = kPinnedHeaderRowKey});
    for (const std::size_t index : pinnedShown) model.rows.push_back(sessionRow(inputs.hostId, ordered[index]));
  }
  // Starts empty, which differs from every bucket, so the first history row gets a divider.
  std::optional<int> previousBucket;
  for (auto& entry : history) {
    // Needs the same clamp as the counting above, or a divider would read the wrong count or go
    // past the array. A divider is written whenever the bucket changes, so its key is unique only
    // if the history arrives grouped by bucket.
    const int bucket = std::clamp(entry.bucket, 0, kOlderSessionTimeBucket);
    if (bucket != previousBucket) {
      model.rows.push_back({.kind = AgentListRowKind::timeDivider,
                            .key = timeDividerRowKey(bucket),
                            .bucket = bucket,
                            .count = counts[bucket]});
      previousBucket = bucket;
    }
    model.rows.push_back(std::move(entry.row));
  }
  // Tests all pinned sessions, not just the shown ones. The hint also appears while the roles
  // load, if no launch is pending.
  if (pinned.empty() && history.empty()) model.rows.push_back({.kind = AgentListRowKind::emptyHint, .key = kEmptyHintRowKey});
  model.rows.push_back({.kind = AgentListRowKind::footer, .key = kListFooterRowKey});

  // Headers, dividers and the other fixed rows stay out, so they never share a line.
  for (const auto& row : model.rows) {
    const auto kind = row.kind;
    if (kind == AgentListRowKind::agentSession || kind == AgentListRowKind::tmuxSession ||
        kind == AgentListRowKind::pendingLaunch) {
      model.gridEligible.insert(row.key);
    }
  }

  // A first choice by selection kind, which a selected session found in the next loop replaces.
  if (model.newSelected) {
    model.anchorKey = kNewSessionRowKey;
  } else if (selectedPending) {
    model.anchorKey = pendingRowKey(selectedPending->launchId);
  } else if (model.restoringId) {
    model.anchorKey = kListStatusRowKey;
  }
  // Searches the ordered sessions, not the rows, and stops at the first match. With a current tab
  // this can override the anchor of a pending launch.
  for (const auto& session : ordered) {
    if (isSelection(session, inputs)) {
      model.anchorKey = sessionRow(inputs.hostId, session).key;
      break;
    }
  }

  // Takes the ids from the roles directly, unaffected by search and filter. The three lists are
  // joined without removing an id that occurs in more than one.
  if (roles) {
    model.restorePriority = roles->pinnedAgentIds();
    model.restorePriority.insert(model.restorePriority.end(), roles->starredAgentIds().begin(), roles->starredAgentIds().end());
    model.restorePriority.insert(model.restorePriority.end(), roles->followUpAgentIds().begin(), roles->followUpAgentIds().end());
  }
  return model;
}

}  // namespace vessa
