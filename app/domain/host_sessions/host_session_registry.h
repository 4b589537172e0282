#pragma once

// The registry every device shares on a host: per project, the sessions some
// device already indexed, and the roles the user gave sessions. Devices merge
// into it in any order and reach the same file: a newer time wins, and on
// equal times the candidate whose JSON text sorts after the stored one.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"
#include "domain/discovery/session_index.h"
#include "domain/host_sessions/host_session_star_mutation.h"
#include "domain/host_sessions/session_list_role.h"

namespace vessa {

// Keys and JSON texts compare in UTF-16 code unit order, so every device
// orders the registry alike.
struct Utf16TextLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};

struct HostSessionRecord {
  std::string projectPath;
  SessionIndexEntry entry;

  std::string key() const { return entry.ref.indexKey(); }
  Json toJson() const;
  // None unless a project path and a ref with a valid identity are there.
  static std::optional<HostSessionRecord> fromJson(const Json& json);
  bool operator==(const HostSessionRecord&) const = default;
};

struct HostSessionStar {
  // "agent" or "tmux".
  std::string sessionKind;
  std::optional<AgentKind> agent;
  std::string sessionId;
  std::string projectPath;
  std::optional<std::string> title;
  SessionListRole listRole = SessionListRole::none;
  bool done = false;
  bool hidden = false;
  std::int64_t updatedAtMs = 0;

  // "agent:claude:<id>" or "tmux:<name>".
  std::string key() const;
  bool starred() const { return listRole != SessionListRole::none; }
  Json toJson() const;
  // None for a star to skip; FormatError for one that spoils the whole file
  // (an "updatedAtMs" that is not a number, a "title" that is not a text).
  static std::optional<HostSessionStar> fromJson(const Json& json);
  bool operator==(const HostSessionStar&) const = default;
};

struct HostSessionRegistry {
  std::int64_t revision = 0;
  std::map<std::string, HostSessionRecord, Utf16TextLess> sessions;
  std::map<std::string, HostSessionStar, Utf16TextLess> stars;
  // A title read from the file was changed by compaction: the next merge
  // writes the file back even when nothing else changed.
  bool needsRewrite = false;
};

using HostSessionRegistryPtr = std::shared_ptr<const HostSessionRegistry>;

HostSessionRegistryPtr emptyHostSessionRegistry();

// None for anything but a version 1 registry; never throws.
HostSessionRegistryPtr decodeHostSessionRegistry(std::string_view text);
// "v" and "revision" first, so the revision lies within the first 128 bytes.
std::string encodeHostSessionRegistry(const HostSessionRegistry& registry);

// The same object when nothing changed; otherwise the revision is one higher.
HostSessionRegistryPtr mergeHostSessionRegistry(const HostSessionRegistryPtr& registry, const SessionIndex& index,
                                                const std::string& projectPath,
                                                const std::vector<HostSessionStarMutation>& mutations);

// Records of the project that are newer than the index's entries; the same
// object when none is.
SessionIndexPtr mergeSessionIndexFromHost(const SessionIndexPtr& index, const HostSessionRegistry& registry,
                                          const std::string& projectPath);

// Trimmed and cut to 240 code points; none when nothing is left.
std::optional<std::string> compactSessionTitle(const std::optional<std::string>& title);

}  // namespace vessa
