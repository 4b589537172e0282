#pragma once

// What a project's session list does on its own, without drawing: it opens
// the navigation's selected session again when no tab shows it, puts a
// project known to be empty into the new-session state, and follows the
// launches in progress until they reach their session.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/host_sessions/tmux_session.h"
#include "domain/projects/project_entry.h"
#include "state/session_list_pane/session_reaching_states.h"

namespace vessa {

// Known to hold no session at all: the catalog, the tmux list and a final
// catalog page all say so, and no launch is under way.
std::shared_ptr<const bool> buildSessionListProjectEmpty(Ref ref, const SessionListEffectKey& key);
extern const ProviderFamily<Provider<const bool>, SessionListEffectKey> sessionListProjectEmptyProvider;

// Main loop only. Each kind of work runs at most once per frame however
// many of its triggers fire.
class SessionListEffects {
 public:
  // Runs the work after the current frame; requests no frame of its own.
  using AfterFrame = std::function<void(std::function<void()>)>;

  SessionListEffects(ProviderContainer& container, ProjectEntry entry, AfterFrame afterFrame = {});
  ~SessionListEffects();
  SessionListEffects(const SessionListEffects&) = delete;
  SessionListEffects& operator=(const SessionListEffects&) = delete;

  // Another project forgets what was restored and which launches were
  // followed; the same project under new keys keeps it.
  void setEntry(ProjectEntry entry);

 private:
  enum class Work { reaching, restore, autoDraft };
  struct Memory;

  void listen();
  void schedule(Work work);
  void reconcileReaching();
  void reconcileRestore();
  void reconcileAutoDraft();
  void restoreAgent(const AgentSessionRef& session);
  void restoreTmux(const TmuxSession& session);
  SessionListEffectKey key() const;

  ProviderContainer& container_;
  ProjectEntry entry_;
  AfterFrame afterFrame_;
  std::unique_ptr<Memory> memory_;
  std::vector<ProviderSubscription> subscriptions_;
  // The selected session's card data, listened to while a restore waits on it.
  struct AwaitedCard {
    AgentSessionKey key;
    ProviderSubscription subscription;
  };
  std::optional<AwaitedCard> awaitedCard_;
  WeakRefFactory<SessionListEffects> weak_{this};
};

}  // namespace vessa
