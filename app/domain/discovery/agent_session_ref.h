#pragma once

// One agent session on a host, and one transcript file seen by a listing.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery/session_activity.h"

namespace vessa {

// "claude:<id>", "pi:omp:<id>": keys every map of sessions.
std::string sessionIndexKey(AgentKind agent, std::optional<PiFlavor> piFlavor, std::string_view id);

struct AgentSessionRef {
  AgentKind agent = AgentKind::claude;
  std::optional<PiFlavor> piFlavor;
  std::optional<std::string> piConfigRoot;
  std::string id;
  std::optional<std::string> model;
  // The live runtime writing this transcript, when it differs from `id`.
  std::optional<std::string> runtimeId;
  std::string filePath;
  std::optional<std::string> title;
  std::optional<Instant> updatedAt;
  SessionActivityState activityState = SessionActivityState::completed;
  std::optional<Instant> activityAt;
  std::optional<std::string> activityReason;
  std::optional<Instant> lastPromptAt;
  std::optional<Instant> lastReplyAt;
  std::optional<Instant> activityAnchorAt;
  bool activityAnchorIsReply = false;
  std::optional<std::string> replyPreview;
  bool spawnedByAgent = false;
  // From live observation only; never serialised.
  bool backgroundLive = false;
  std::int64_t runningTaskCount = 0;

  std::string indexKey() const { return sessionIndexKey(agent, piFlavor, id); }

  Json toJson() const;
  // FormatError for an unknown agent or a value of the wrong type.
  static AgentSessionRef fromJson(const Json& json);

  AgentSessionRef withModel(std::optional<std::string> value) const;
  AgentSessionRef withTitle(std::optional<std::string> value) const;
  AgentSessionRef withFilePath(std::string value) const;
  AgentSessionRef withSpawnedByAgent(bool value) const;
  AgentSessionRef withBackgroundLive(bool value) const;
  AgentSessionRef withoutRuntimeId() const;
  AgentSessionRef withActivity(const SessionActivity& activity) const;
  SessionActivity activity() const;
  AgentSessionRef withExchangeSignals(std::optional<Instant> lastPrompt, std::optional<Instant> lastReply) const;
  AgentSessionRef withPromptTouch(Instant promptAt) const;

  // One session file: agent, flavour, id and path; listing facts are ignored.
  bool operator==(const AgentSessionRef& other) const {
    return agent == other.agent && piFlavor == other.piFlavor && id == other.id && filePath == other.filePath;
  }
};

struct AgentSessionRefHash {
  std::size_t operator()(const AgentSessionRef& ref) const;
};

struct ListedFile {
  AgentKind agent = AgentKind::claude;
  std::optional<PiFlavor> piFlavor;
  std::optional<std::string> piConfigRoot;
  std::string id;
  std::string path;
  std::int64_t mtimeMs = 0;
  // -1 when the listing does not give it.
  std::int64_t size = -1;
  bool spawnedByAgent = false;
  std::optional<std::string> title;

  std::string key() const { return sessionIndexKey(agent, piFlavor, id); }
  bool operator==(const ListedFile&) const = default;
};

// The runtime pointer dropped when it names a runtime that is gone while
// the session's own id is live.
AgentSessionRef resolveRuntimePointer(const AgentSessionRef& ref, const std::set<std::string>& liveRuntimeIds);
// Nothing to show: no title or preview, completed, no live terminal, and
// quiet for more than 15 minutes.
bool isEmptyShellSession(const AgentSessionRef& ref, const std::set<std::string>& liveTerminalIds, Instant now);
// An absolute ".jsonl" path and an id of 8 to 64 hex digits or hyphens.
// Ids that pass are safe to put into host scripts and file names.
bool isValidSessionRefIdentity(std::string_view id, std::string_view path);

}  // namespace vessa
