#pragma once

// The rows a host's session catalog serves, the keyset cursors of its pages
// and deltas, and how a fetched ref replaces a stored one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

// The one time every session list and catalog page is ordered by: the
// latest exchange, else the activity (a working session's anchor first),
// else the last update.
std::optional<Instant> sessionCatalogSortTime(const AgentSessionRef& ref);

struct SessionCatalogEntry {
  std::string projectPath;
  AgentSessionRef ref;
  std::int64_t mtimeMs = 0;
  std::int64_t size = -1;
  // The catalog revision at which the row last changed.
  std::int64_t revision = 0;
  // A tombstone: the session is gone from the host.
  bool deleted = false;

  // Rounded down to the millisecond; the file's time when the ref has none.
  std::int64_t activitySortMs() const;
};

struct SessionCatalogCursor {
  std::int64_t at = 0;
  AgentKind agent = AgentKind::claude;
  std::string id;

  // Base64url (padded) of {"at":…,"agent":"…","id":"…"}; the opaque
  // next-page text a window keeps.
  std::string encode() const;
  bool operator==(const SessionCatalogCursor&) const = default;
};

struct SessionCatalogDeltaCursor {
  std::int64_t revision = 0;
  AgentKind agent = AgentKind::claude;
  std::string id;

  bool operator==(const SessionCatalogDeltaCursor&) const = default;
};

struct SessionCatalogPage {
  std::int64_t revision = 0;
  std::vector<SessionCatalogEntry> entries;
  std::optional<SessionCatalogCursor> next;
};

struct SessionCatalogDelta {
  std::int64_t revision = 0;
  // Every project's rows changed after the asked revision, tombstones too.
  std::vector<SessionCatalogEntry> entries;
  std::optional<SessionCatalogDeltaCursor> next;
};

// One project of a host's catalog: the latest sort time of its sessions
// that are not deleted.
struct ProjectCatalogActivity {
  std::string projectPath;
  std::int64_t lastActivityMs = 0;

  bool operator==(const ProjectCatalogActivity&) const = default;
};

// What a fetch brings replaces what it knows; what it lacks (a title, a Pi
// root) is kept, and times only move forward.
AgentSessionRef mergeCatalogSessionRef(const AgentSessionRef& stored, const AgentSessionRef& incoming);

}  // namespace vessa
