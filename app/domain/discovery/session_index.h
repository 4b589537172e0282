#pragma once

// The per-host, per-project index of agent sessions with its queue of
// transcripts still to fetch, and the JSON text it is stored as. Values are
// immutable and shared; an operation that changes nothing hands back the
// very same object, so callers skip writes by identity.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text/json.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

enum class TitleScan { none, done, skipped };
enum class PendingReason { fast, reconcile, backfill };

std::string_view enumName(TitleScan value);
std::string_view enumName(PendingReason value);

struct SessionIndexEntry {
  AgentSessionRef ref;
  // The transcript's facts when the ref was built; 0 and -1 when unknown.
  std::int64_t mtimeMs = 0;
  std::int64_t size = -1;
  TitleScan titleScan = TitleScan::none;
  // When a full listing first missed the file.
  std::optional<std::int64_t> missingSinceMs;

  Json toJson() const;
  // FormatError for a value of the wrong type or a ref that does not decode.
  static SessionIndexEntry fromJson(const Json& json);
  bool operator==(const SessionIndexEntry&) const = default;
};

using SessionIndexEntryPtr = std::shared_ptr<const SessionIndexEntry>;

struct PendingFetch {
  AgentKind agent = AgentKind::claude;
  std::optional<PiFlavor> piFlavor;
  std::optional<std::string> piConfigRoot;
  std::string id;
  std::string path;
  std::int64_t mtimeMs = 0;
  std::int64_t size = -1;
  PendingReason reason = PendingReason::reconcile;
  // When first queued; for a backfill a sequence number. Orders the queue.
  std::int64_t seenAtMs = 0;

  std::string key() const { return sessionIndexKey(agent, piFlavor, id); }
  Json toJson() const;
  // None for an unknown agent; FormatError for a value of the wrong type.
  static std::optional<PendingFetch> fromJson(const Json& json);
  bool operator==(const PendingFetch&) const = default;
};

// A fetch of the transcript an entry was read from, with its known facts.
PendingFetch pendingFetchOf(const SessionIndexEntry& entry, PendingReason reason, std::int64_t seenAtMs);

// Entries in insertion order: a replaced key keeps its place.
class SessionIndexEntries {
 public:
  const std::vector<std::pair<std::string, SessionIndexEntryPtr>>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  SessionIndexEntryPtr find(const std::string& key) const;
  void put(const std::string& key, SessionIndexEntryPtr entry);
  void erase(const std::string& key);

 private:
  std::vector<std::pair<std::string, SessionIndexEntryPtr>> items_;
  std::unordered_map<std::string, std::size_t> positions_;
};

struct SessionIndex {
  SessionIndexEntries entries;
  // At most one per key, ascending seenAtMs.
  std::vector<PendingFetch> pending;
};

using SessionIndexPtr = std::shared_ptr<const SessionIndex>;

SessionIndexPtr emptySessionIndex();
std::string encodeSessionIndex(const SessionIndex& index);
Json sessionIndexToJson(const SessionIndex& index);
// None for empty or malformed text or an unsupported version; never throws.
// An index of an older version queues backfills for what it lacked.
SessionIndexPtr decodeSessionIndex(std::string_view text);
// The same for a value already parsed (an index embedded in a larger file).
SessionIndexPtr decodeSessionIndexJson(const Json& json);

}  // namespace vessa
