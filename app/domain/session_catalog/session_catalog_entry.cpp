/*
 * Decides the time a session is ordered by, encodes the page cursor, and merges a fetched ref into
 * a stored one. The sort time and the merge both rely on exchangeAnchorOf, so the last prompt and
 * reply outrank the other activity times in each. An entry falls back to its file time only when
 * its ref yields no time at all.
 */
#include "domain/session_catalog/session_catalog_entry.h"

#include "core/text/base64.h"
#include "core/text/json.h"

namespace vessa {

namespace {

// On equal times the incoming one, so a fetch can move a time's zone.
std::optional<Instant> laterOf(const std::optional<Instant>& stored, const std::optional<Instant>& incoming) {
  if (!stored) return incoming;
  if (!incoming) return stored;
  return *stored > *incoming ? stored : incoming;
}

template <class T>
std::optional<T> incomingOr(const std::optional<T>& incoming, const std::optional<T>& stored) {
  return incoming ? incoming : stored;
}

}  // namespace

std::optional<Instant> sessionCatalogSortTime(const AgentSessionRef& ref) {
  if (const auto anchor = exchangeAnchorOf(ref.lastPromptAt, ref.lastReplyAt)) return anchor->at;
  // A working session keeps the place of its anchor while activityAt moves on. With an anchor at
  // 10:00 and activity at 10:05, it sorts at 10:00 while working and at 10:05 otherwise.
  if (ref.activityState == SessionActivityState::working) {
    if (ref.activityAnchorAt) return ref.activityAnchorAt;
    if (ref.activityAt) return ref.activityAt;
  } else {
    if (ref.activityAt) return ref.activityAt;
    if (ref.activityAnchorAt) return ref.activityAnchorAt;
  }
  return ref.updatedAt;
}

std::int64_t SessionCatalogEntry::activitySortMs() const {
  const auto at = sessionCatalogSortTime(ref);
  return at ? at->millisecondsSinceEpoch() : mtimeMs;
}

std::string SessionCatalogCursor::encode() const {
  Json json = Json::object();
  json["at"] = at;
  json["agent"] = std::string(enumName(agent));
  json["id"] = id;
  return base64UrlEncode(toJsonText(json), /*pad=*/true);
}

AgentSessionRef mergeCatalogSessionRef(const AgentSessionRef& stored, const AgentSessionRef& incoming) {
  // Fields not set below, such as the id and the activity state, take the incoming value even when
  // it is empty.
  AgentSessionRef merged = incoming;
  merged.piFlavor = incomingOr(incoming.piFlavor, stored.piFlavor);
  merged.piConfigRoot = incomingOr(incoming.piConfigRoot, stored.piConfigRoot);
  merged.runtimeId = incomingOr(incoming.runtimeId, stored.runtimeId);
  merged.title = incomingOr(incoming.title, stored.title);
  merged.replyPreview = incomingOr(incoming.replyPreview, stored.replyPreview);
  merged.model = incomingOr(incoming.model, stored.model);
  merged.updatedAt = laterOf(stored.updatedAt, incoming.updatedAt);
  merged.activityAt = laterOf(stored.activityAt, incoming.activityAt);
  merged.lastPromptAt = laterOf(stored.lastPromptAt, incoming.lastPromptAt);
  merged.lastReplyAt = laterOf(stored.lastReplyAt, incoming.lastReplyAt);
  // Worked out again from the merged times, since the prompt may come from one side and the reply
  // from the other.
  if (const auto anchor = exchangeAnchorOf(merged.lastPromptAt, merged.lastReplyAt)) {
    merged.activityAnchorAt = anchor->at;
    merged.activityAnchorIsReply = anchor->isReply;
  } else {
    // The flag must come from the side whose time won; on equal or absent times that is the
    // incoming one.
    merged.activityAnchorAt = laterOf(stored.activityAnchorAt, incoming.activityAnchorAt);
    merged.activityAnchorIsReply =
        merged.activityAnchorAt == incoming.activityAnchorAt ? incoming.activityAnchorIsReply : stored.activityAnchorIsReply;
  }
  // For codex an incoming false clears a stored true; for other agents the flag stays set once
  // either side has it.
  merged.spawnedByAgent =
      incoming.agent == AgentKind::codex ? incoming.spawnedByAgent : (incoming.spawnedByAgent || stored.spawnedByAgent);
  return merged;
}

}  // namespace vessa
