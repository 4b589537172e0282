/*
 * Derives the small values that session rows watch. The main chain turns catalog structure and
 * rows into listed refs, joins those with the project's tmux sessions into a routing map, and lets
 * a row pick its own entry from that map. Prompt expiry, selection and host health are separate
 * branches built the same way: watch the inputs, return a new immutable value. Where a source is
 * wider than the answer, select narrows it, so a change elsewhere in the source does not rebuild
 * the value. The row decoder is the one stateful helper, held per project by its own provider.
 */
#include "state/session_list/session_list_state.h"

#include <set>
#include <utility>

#include "core/async/event_loop.h"
#include "core/text/hashing.h"
#include "domain/hosts/account_host.h"
#include "domain/session_catalog/catalog_session_ref_decoder.h"
#include "domain/session_catalog/session_reactive_projection.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/navigation/nav_context.h"
#include "state/session_catalog/reactive_session_catalog.h"
#include "state/terminal/open_tabs.h"

namespace vessa {
namespace {

// Apart from the structure's, so neither evicts what the other decodes.
const ProviderFamily<Provider<CatalogSessionRefDecoder>, ProjectCatalogKey> routingRefDecoderProvider(
    "routingRefDecoder", [](Ref, const ProjectCatalogKey&) { return std::make_shared<CatalogSessionRefDecoder>(); },
    {.autoDispose = true});

// The sort time falls back to the update time only when no activity time is known: activity 10:05
// and update 10:00 give 10:05, and no activity gives 10:00.
SessionRoutingRecord recordOf(const AgentSessionRef& ref) {
  return {.agent = ref.agent,
          .filePath = ref.filePath,
          .id = ref.id,
          .piFlavor = ref.piFlavor,
          .runtimeId = ref.runtimeId,
          .sortTime = ref.activityAt ? ref.activityAt : ref.updatedAt};
}

// Built from the record alone, so equal records give equal refs. The record's single sort time
// goes into updatedAt, and activityAt is not filled, so code that reads these refs finds the
// activity time under updatedAt.
AgentSessionRef reducedRefOf(const SessionRoutingRecord& record) {
  AgentSessionRef ref;
  ref.agent = record.agent;
  ref.id = record.id;
  ref.filePath = record.filePath;
  ref.piFlavor = record.piFlavor;
  ref.runtimeId = record.runtimeId;
  ref.updatedAt = record.sortTime;
  return ref;
}

}  // namespace

// Folds in the same parts that equality compares: the project, the agent kind and the session id.
// A field added to the key belongs here too, or keys differing only in it will collide.
std::size_t SessionListAgentTargetKey::hash() const {
  std::size_t seed = project.hash();
  hashCombine(seed, std::hash<int>()(static_cast<int>(session.first)));
  hashCombine(seed, std::hash<std::string>()(session.second));
  return seed;
}

std::size_t SessionListRowSelectionKey::hash() const {
  // The remaining three strings are visited through pointers, which avoids copying them for each
  // lookup.
  std::size_t seed = std::hash<std::string>()(navId);
  for (const auto* part : {&navKind, &projectId, &tabId}) hashCombine(seed, std::hash<std::string>()(*part));
  return seed;
}

// Joins two views of the catalog: the structure gives order and membership, the decoded rows give
// the content. Both are watched, so a change in either rebuilds the list.
std::shared_ptr<const ProjectSessionRefs> buildProjectSessionRefs(Ref ref, const ProjectCatalogKey& key) {
  const auto structure = ref.watch(projectCatalogSessionStructureProvider(key));
  const auto rowsValue = ref.watch(catalogSessionRowsProvider(key));
  const auto decoder = ref.watch(routingRefDecoderProvider(key));
  const auto terminals = ref.watch(catalogSessionRuntimeTerminalsProvider(key));
  // Stands in while the rows have no value, which gives an empty list instead of a wait. The
  // reference below otherwise points into rowsValue, so that local has to outlive the loop.
  static const std::vector<HostSessionCatalogRow> kNoRows;
  const auto& rows = rowsValue.valueOrNull() ? *rowsValue.valueOrNull() : kNoRows;
  std::map<AgentSessionKey, AgentSessionRef> byKey;
  for (const auto& decoded : decodeCatalogRows(*decoder, rows, *terminals)) {
    // Should two rows decode to the same key, the later one wins.
    byKey.insert_or_assign(decoded.key, decoded.ref());
  }

  ProjectSessionRefs refs;
  for (const auto& entry : structure->entries) {
    // An entry without a key is no agent session that could be routed.
    if (!entry.key) continue;
    const auto found = byKey.find(*entry.key);
    // Structure and rows arrive through separate providers, so an entry can be present before its
    // row is; it is left out until a rebuild finds both.
    if (found == byKey.end()) continue;
    refs.records.push_back(recordOf(found->second));
    // Made from the stored record, not from the decoded ref. Equality of the whole value compares
    // only the records, and that is enough only as long as refs hold nothing the records lack.
    refs.refs.push_back(reducedRefOf(refs.records.back()));
  }
  // Two conditions, because a loaded tmux list says nothing about agents while no session is
  // listed: loaded with 0 records is still not authoritative.
  refs.tmuxAuthoritative = structure->tmuxLoaded && !refs.records.empty();
  return std::make_shared<const ProjectSessionRefs>(std::move(refs));
}

std::shared_ptr<const ProjectSessionRefsByIdentity> buildProjectSessionRefByKey(Ref ref, const ProjectCatalogKey& key) {
  ProjectSessionRefsByIdentity byIdentity;
  for (const auto& session : ref.watch(projectSessionRefsProvider(key))->refs) {
    byIdentity.insert_or_assign({session.agent, session.id}, session);
  }
  return std::make_shared<const ProjectSessionRefsByIdentity>(std::move(byIdentity));
}

// Resolves the whole project in one pass and stores plain values, so that rows can compare their
// own entry cheaply. A tmux list without a value counts as empty here; tmuxAuthoritative tells the
// resolver whether that emptiness means anything.
std::shared_ptr<const ProjectSessionRouting> buildProjectSessionRouting(Ref ref, const ProjectCatalogKey& key) {
  const auto refs = ref.watch(projectSessionRefsProvider(key));
  const auto tmuxValue = ref.watch(projectTmuxSessionsProvider(key));
  static const std::vector<TmuxSession> kNoTmux;
  const auto routing = resolveAgentTmuxRouting(refs->refs, refs->tmuxAuthoritative,
                                               tmuxValue.valueOrNull() ? *tmuxValue.valueOrNull() : kNoTmux,
                                               EventLoop::current().clock().now());
  ProjectSessionRouting targets;
  for (const auto& session : refs->refs) {
    const auto target = routing.targetFor(session);
    SessionListAgentTarget record{.status = target.status, .targetName = target.targetName};
    // When another session owns the live terminal, the name to open is the owner's. If A is owned
    // by B and B runs in tmux session "b1", A's record names B and "b1" as the owner's target,
    // while targetName keeps A's own result.
    if (target.liveTerminalOwner) {
      record.liveTerminalOwner = AgentSessionIdentity{target.liveTerminalOwner->agent, target.liveTerminalOwner->id};
      record.liveTerminalOwnerTargetName = routing.targetFor(*target.liveTerminalOwner).targetName;
    } else {
      // Without an owner the session's own target fills the field, so a reader can use it without
      // checking for an owner first.
      record.liveTerminalOwnerTargetName = target.targetName;
    }
    targets.insert_or_assign({session.agent, session.id}, std::move(record));
  }
  return std::make_shared<const ProjectSessionRouting>(std::move(targets));
}

std::shared_ptr<const SessionListAgentTarget> buildSessionListAgentTarget(Ref ref, const SessionListAgentTargetKey& key) {
  // Selecting one entry keeps a row still when only other sessions' targets change. A session
  // missing from the map gets the default target, whose status is unknown.
  return std::make_shared<const SessionListAgentTarget>(ref.watch(projectSessionRoutingProvider(key.project).select(
      [session = key.session](const std::shared_ptr<const ProjectSessionRouting>& routing) {
        const auto found = routing->find(session);
        return found == routing->end() ? SessionListAgentTarget{} : found->second;
      })));
}

// Looks only at sessions in the project's structure, since the runtimes may include others. An
// observation at 12:00:00.000 expires at 12:01:30.001: evaluated at 12:01:30.000 it still counts,
// and at 12:01:30.001 it no longer does.
std::shared_ptr<const std::optional<Instant>> buildProjectPromptLeaseBoundary(Ref ref, const ProjectCatalogKey& key) {
  const Instant now = EventLoop::current().clock().now();
  const auto structure = ref.watch(projectCatalogSessionStructureProvider(key));
  const auto runtimes = ref.watch(catalogSessionRuntimesProvider(key));
  std::set<AgentSessionKey> listed;
  for (const auto& entry : structure->entries) {
    if (entry.key) listed.insert(*entry.key);
  }
  std::optional<Instant> earliest;
  if (const auto* rows = runtimes.valueOrNull()) {
    for (const auto& row : *rows) {
      const auto agent = agentKindByName(row.agent);
      // A row with an agent name this build does not know, or one never observed, has no lease to
      // wait for.
      if (!agent || !row.observedAt) continue;
      if (!listed.contains(agentSessionKeyFromStorageId(*agent, row.hostId, row.sessionId))) continue;
      const Instant expiry = row.observedAt->toUtc() + kPromptLeaseBoundary;
      // Strictly later than now, so a moment already reached is not returned again and a caller
      // that re-evaluates at the boundary moves on to the next one.
      if (expiry > now && (!earliest || expiry < *earliest)) earliest = expiry;
    }
  }
  return std::make_shared<const std::optional<Instant>>(earliest);
}

std::shared_ptr<const ProjectNavSelection> buildProjectNavSelection(Ref ref, const std::string& projectId) {
  return std::make_shared<const ProjectNavSelection>(
      ref.watch(navFinalProvider.select([projectId](const std::shared_ptr<const NavContext>& context) {
        // Both cases give the same default value, so moving between two other projects leaves this
        // project's selection equal and its watchers undisturbed.
        if (context->activeNavItemKind == "profile" || context->activeProjectId != projectId) {
          return ProjectNavSelection{};
        }
        return ProjectNavSelection{.filter = context->sessionListFilter,
                                   .isActive = true,
                                   .selectedId = context->selectedSessionId,
                                   .selectedKind = context->selectedSessionKind};
      })));
}

std::shared_ptr<const std::optional<std::string>> buildSelectedTabId(Ref ref) {
  return std::make_shared<const std::optional<std::string>>(
      ref.watch(currentTabProvider.select([](const auto& tab) -> std::optional<std::string> {
        // The provider hands out a pointer to an optional tab: the first dereference reaches the
        // optional, the second the tab itself. Only the id is kept, so other changes to the tab do
        // not matter.
        if (!*tab) return std::nullopt;
        return (**tab)->id;
      })));
}

std::shared_ptr<const bool> buildSessionListRowSelected(Ref ref, const SessionListRowSelectionKey& key) {
  // Returns before the navigation selection is watched, so while a tab is open navigation changes
  // do not rebuild the row. An empty optional in the selection below equals no key, so nothing
  // selected means not selected.
  if (const auto tabId = *ref.watch(selectedTabIdProvider)) return std::make_shared<const bool>(*tabId == key.tabId);
  const auto selection = ref.watch(projectNavSelectionProvider(key.projectId));
  return std::make_shared<const bool>(selection->selectedKind == key.navKind && selection->selectedId == key.navId);
}

// A host absent from the list and a list that has no value yet look alike: known stays false, with
// no name and no reason. Callers have to check known before reading a missing reason as healthy.
std::shared_ptr<const SessionListHostHealth> buildSessionListHostHealth(Ref ref, const std::string& hostId) {
  const Instant now = EventLoop::current().clock().now();
  return std::make_shared<const SessionListHostHealth>(ref.watch(accountHostsProvider.select(
      [hostId, now](const AsyncValue<std::vector<AccountHost>>& hosts) {
        if (const auto* list = hosts.valueOrNull()) {
          for (const auto& host : *list) {
            if (host.id != hostId) continue;
            return SessionListHostHealth{
                .known = true,
                .name = host.name,
                .reason = hostOfflineReason(host.lastSeenAt, host.online(now), host.setupState, now)};
          }
        }
        return SessionListHostHealth{};
      })));
}

const ProviderFamily<Provider<const ProjectSessionRefs>, ProjectCatalogKey> projectSessionRefsProvider(
    "projectSessionRefs", buildProjectSessionRefs, {.autoDispose = true});
const ProviderFamily<Provider<const ProjectSessionRefsByIdentity>, ProjectCatalogKey> projectSessionRefByKeyProvider("projectSessionRefByKey", buildProjectSessionRefByKey, {.autoDispose = true});
const ProviderFamily<Provider<const ProjectSessionRouting>, ProjectCatalogKey> projectSessionRoutingProvider(
    "projectSessionRouting", buildProjectSessionRouting, {.autoDispose = true});
const ProviderFamily<Provider<const SessionListAgentTarget>, SessionListAgentTargetKey> sessionListAgentTargetProvider("sessionListAgentTarget", buildSessionListAgentTarget, {.autoDispose = true});
const ProviderFamily<Provider<const std::optional<Instant>>, ProjectCatalogKey> projectPromptLeaseBoundaryProvider("projectPromptLeaseBoundary", buildProjectPromptLeaseBoundary,
                                       {.autoDispose = true});
const ProviderFamily<Provider<const ProjectNavSelection>, std::string> projectNavSelectionProvider(
    "projectNavSelection", buildProjectNavSelection, {.autoDispose = true});
// A single value shared by the rows, kept without autoDispose unlike the families around it.
const Provider<const std::optional<std::string>> selectedTabIdProvider("selectedTabId", buildSelectedTabId);
const ProviderFamily<Provider<const bool>, SessionListRowSelectionKey> sessionListRowSelectedProvider(
    "sessionListRowSelected", buildSessionListRowSelected, {.autoDispose = true});
const ProviderFamily<Provider<const SessionListHostHealth>, std::string> sessionListHostHealthProvider(
    "sessionListHostHealth", buildSessionListHostHealth, {.autoDispose = true});

}  // namespace vessa
