#pragma once

// What views tell the session list machinery matters to the user, and the
// revision it announces new lists by. Application-wide: every notifier here
// lives as long as the application, and every change publishes a new value.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/providers/providers.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/session_list/project_key.h"

namespace vessa {

// The selected sessions, fetched first with their list neighbours. Nothing
// writes it yet; readers use only the ids of the sessions it holds.
class SelectedAgentSessionNotifier : public Notifier<std::map<std::string, AgentSessionRef>> {
 public:
  std::map<std::string, AgentSessionRef> build() override { return {}; }
};

extern const NotifierProvider<SelectedAgentSessionNotifier> selectedAgentSessionProvider;

// Per project, the session ids whose transcripts are fetched before others,
// highest priority first.
using SessionRestorePriorities = std::map<ProjectKey, std::vector<std::string>>;

class SessionRestorePriorityNotifier : public Notifier<SessionRestorePriorities> {
 public:
  static constexpr std::size_t kRecordLimit = 20;
  static constexpr std::size_t kAppendLimit = 50;

  SessionRestorePriorities build() override { return {}; }

  // Moves the session to the front; nothing changes when it already leads.
  void record(const ProjectKey& key, std::string_view sessionId);
  // Adds the sessions not yet listed at the end, in their order.
  void append(const ProjectKey& key, const std::vector<std::string>& sessionIds);
};

extern const NotifierProvider<SessionRestorePriorityNotifier> sessionRestorePriorityProvider;

// Session id to the model the user picked at launch, shown until the
// session's own transcript names one.
using LaunchModelHints = std::map<std::string, std::string>;

class LaunchModelHintsNotifier : public Notifier<LaunchModelHints> {
 public:
  LaunchModelHints build() override { return {}; }

  LaunchModelHints record(const std::string& sessionId, std::string model);
  void removeAll(const std::vector<std::string>& sessionIds);
};

extern const NotifierProvider<LaunchModelHintsNotifier> launchModelHintsProvider;

// Per project, how many new final lists its listing rounds published.
using SessionSnapshotRevisions = std::map<ProjectKey, std::int64_t>;

class SessionSnapshotRevision : public Notifier<SessionSnapshotRevisions> {
 public:
  SessionSnapshotRevisions build() override { return {}; }

  void bump(const ProjectKey& key);
};

extern const NotifierProvider<SessionSnapshotRevision> sessionSnapshotRevisionProvider;

// The draft key of the new-session composer that should take the text just
// quoted into it. Its writer sets the state.
class NewSessionQuoteFocus : public Notifier<std::optional<std::string>> {
 public:
  std::optional<std::string> build() override { return std::nullopt; }

  // Takes the request when it is for this draft: of several panes with the
  // same draft key, only the first to consume acts on it.
  bool consume(std::string_view draftKey);
};

extern const NotifierProvider<NewSessionQuoteFocus> newSessionQuoteFocusProvider;

}  // namespace vessa
