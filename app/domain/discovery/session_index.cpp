/*
 * Reads and writes the session index as JSON and keeps its entries in insertion order with lookup
 * by key. Encoding writes the current object form, with a version, the entries and the pending
 * fetches. Decoding also accepts a bare list and object versions from 2 up, and for object
 * versions below the current one it queues backfill fetches for entries that lack details. Text or
 * JSON that cannot be used as an index gives a null pointer, which is distinct from a valid index
 * with no entries.
 */
#include "domain/discovery/session_index.h"

#include <algorithm>
#include <cmath>

#include "core/base/errors.h"

namespace vessa {

// These names are stored in the index and matched on reading, so changing one makes values already
// written unrecognisable.
std::string_view enumName(TitleScan value) {
  switch (value) {
    case TitleScan::none: return "none";
    case TitleScan::done: return "done";
    case TitleScan::skipped: return "skipped";
  }
  return "none";
}

std::string_view enumName(PendingReason value) {
  switch (value) {
    case PendingReason::fast: return "fast";
    case PendingReason::reconcile: return "reconcile";
    case PendingReason::backfill: return "backfill";
  }
  return "reconcile";
}

namespace {

// Written as "v" and used as the highest version decodeObjectForm accepts. Raising it sends
// entries of the previous version through needsBackfill, so the rules there must be checked at the
// same time.
constexpr int kIndexVersion = 6;

std::optional<TitleScan> titleScanByName(std::string_view name) {
  for (auto value : {TitleScan::none, TitleScan::done, TitleScan::skipped}) {
    if (enumName(value) == name) return value;
  }
  return std::nullopt;
}

std::optional<PendingReason> pendingReasonByName(std::string_view name) {
  for (auto value : {PendingReason::fast, PendingReason::reconcile, PendingReason::backfill}) {
    if (enumName(value) == name) return value;
  }
  return std::nullopt;
}

// Treats a JSON null like a missing key. The returned pointer refers into json and is valid only
// while that value lives unchanged.
const Json* present(const Json& json, const char* key) {
  const auto found = json.find(key);
  return found == json.end() || found->is_null() ? nullptr : &*found;
}

// Missing gives none, but a value of the wrong type throws, which the callers turn into a dropped
// list element or a rejected index.
std::optional<std::int64_t> optionalNumber(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) throw FormatError(std::string("session index: \"") + key + "\" is not a number");
  if (value->is_number_integer()) return value->get<std::int64_t>();
  const double real = value->get<double>();
  // Converting a double outside the 64-bit range is undefined behaviour, so the bound sits a
  // little below the limit of about 9.22e18. Fractions are cut toward zero: 12.9 becomes 12 and
  // -1.5 becomes -1.
  if (!std::isfinite(real) || std::fabs(real) > 9.0e18) {
    throw FormatError(std::string("session index: \"") + key + "\" is out of range");
  }
  return static_cast<std::int64_t>(std::trunc(real));
}

std::optional<std::string> optionalName(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw FormatError(std::string("session index: \"") + key + "\" is not a text");
  return value->get<std::string>();
}

// Never fails on type: a string is taken as it is, the number 42 becomes "42", and a missing or
// null value becomes the text "null".
std::string anyText(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (!value) return "null";
  return value->is_string() ? value->get<std::string>() : value->dump();
}

// Oldest first; the stable sort keeps the stored order among fetches with equal seenAtMs.
void sortPending(std::vector<PendingFetch>& pending) {
  std::stable_sort(pending.begin(), pending.end(),
                   [](const PendingFetch& a, const PendingFetch& b) { return a.seenAtMs < b.seenAtMs; });
}

}  // namespace

Json SessionIndexEntry::toJson() const {
  Json json = Json::object();
  json["ref"] = ref.toJson();
  json["mtimeMs"] = mtimeMs;
  json["size"] = size;
  json["titleScan"] = std::string(enumName(titleScan));
  if (missingSinceMs) json["missingSinceMs"] = *missingSinceMs;
  return json;
}

// Throws FormatError when ref is not an object or a field has the wrong type. An unknown titleScan
// name is tolerated and read as none.
SessionIndexEntry SessionIndexEntry::fromJson(const Json& json) {
  const Json* ref = present(json, "ref");
  if (!ref || !ref->is_object()) throw FormatError("session index: an entry's \"ref\" is not an object");
  SessionIndexEntry entry{.ref = AgentSessionRef::fromJson(*ref)};
  entry.mtimeMs = optionalNumber(json, "mtimeMs").value_or(0);
  // A missing size becomes -1, which keeps it apart from a file known to have 0 bytes.
  entry.size = optionalNumber(json, "size").value_or(-1);
  entry.missingSinceMs = optionalNumber(json, "missingSinceMs");
  if (const auto name = optionalName(json, "titleScan")) entry.titleScan = titleScanByName(*name).value_or(TitleScan::none);
  return entry;
}

Json PendingFetch::toJson() const {
  Json json = Json::object();
  json["agent"] = std::string(enumName(agent));
  if (piFlavor) json["piFlavor"] = std::string(enumName(*piFlavor));
  if (piConfigRoot) json["piConfigRoot"] = *piConfigRoot;
  json["id"] = id;
  json["path"] = path;
  json["mtimeMs"] = mtimeMs;
  json["size"] = size;
  json["reason"] = std::string(enumName(reason));
  json["seenAtMs"] = seenAtMs;
  return json;
}

// An unknown or missing agent gives none, so the caller drops just this fetch. A wrongly typed
// number or piConfigRoot throws instead, and that rejects the whole index.
std::optional<PendingFetch> PendingFetch::fromJson(const Json& json) {
  const Json* agentValue = present(json, "agent");
  const auto agentKind = agentValue && agentValue->is_string() ? agentKindByName(agentValue->get<std::string>())
                                                               : std::nullopt;
  if (!agentKind) return std::nullopt;
  PendingFetch fetch{.agent = *agentKind};
  if (const Json* flavor = present(json, "piFlavor"); flavor && flavor->is_string()) {
    fetch.piFlavor = piFlavorByName(flavor->get<std::string>());
  }
  fetch.piConfigRoot = optionalName(json, "piConfigRoot");
  fetch.id = anyText(json, "id");
  fetch.path = anyText(json, "path");
  fetch.mtimeMs = optionalNumber(json, "mtimeMs").value_or(0);
  fetch.size = optionalNumber(json, "size").value_or(-1);
  fetch.seenAtMs = optionalNumber(json, "seenAtMs").value_or(0);
  if (const Json* reason = present(json, "reason"); reason && reason->is_string()) {
    fetch.reason = pendingReasonByName(reason->get<std::string>()).value_or(PendingReason::reconcile);
  }
  return fetch;
}

SessionIndexEntryPtr SessionIndexEntries::find(const std::string& key) const {
  const auto found = positions_.find(key);
  return found == positions_.end() ? nullptr : items_[found->second].second;
}

// An existing key keeps its place and only its entry is replaced, so updates do not reorder the
// written index.
void SessionIndexEntries::put(const std::string& key, SessionIndexEntryPtr entry) {
  const auto found = positions_.find(key);
  if (found != positions_.end()) {
    items_[found->second].second = std::move(entry);
    return;
  }
  positions_.emplace(key, items_.size());
  items_.emplace_back(key, std::move(entry));
}

void SessionIndexEntries::erase(const std::string& key) {
  const auto found = positions_.find(key);
  if (found == positions_.end()) return;
  // Items after the erased one shift down by one, so their stored positions would be wrong:
  // erasing position 1 of 3 moves the last item from 2 to 1. The map is therefore rebuilt, which
  // makes erase linear in the number of entries.
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(found->second));
  positions_.clear();
  for (std::size_t i = 0; i < items_.size(); ++i) positions_.emplace(items_[i].first, i);
}

PendingFetch pendingFetchOf(const SessionIndexEntry& entry, PendingReason reason, std::int64_t seenAtMs) {
  const AgentSessionRef& ref = entry.ref;
  return PendingFetch{.agent = ref.agent,
                      .piFlavor = ref.piFlavor,
                      .piConfigRoot = ref.piConfigRoot,
                      .id = ref.id,
                      .path = ref.filePath,
                      .mtimeMs = entry.mtimeMs,
                      .size = entry.size,
                      .reason = reason,
                      .seenAtMs = seenAtMs};
}

// Hands out one shared immutable instance, created on first use.
SessionIndexPtr emptySessionIndex() {
  static const SessionIndexPtr empty = std::make_shared<const SessionIndex>();
  return empty;
}

Json sessionIndexToJson(const SessionIndex& index) {
  Json json = Json::object();
  json["v"] = kIndexVersion;
  json["entries"] = Json::array();
  for (const auto& [key, entry] : index.entries.items()) json["entries"].push_back(entry->toJson());
  json["pending"] = Json::array();
  for (const PendingFetch& fetch : index.pending) json["pending"].push_back(fetch.toJson());
  return json;
}

std::string encodeSessionIndex(const SessionIndex& index) { return toJsonText(sessionIndexToJson(index)); }

namespace {

// The list form holds bare refs without a version or pending fetches. Sizes and times keep the
// entry's defaults, and no backfill is queued.
SessionIndexPtr decodeListForm(const Json& list) {
  auto index = std::make_shared<SessionIndex>();
  for (const Json& element : list) {
    if (!element.is_object()) continue;
    try {
      AgentSessionRef ref = AgentSessionRef::fromJson(element);
      if (!isValidSessionRefIdentity(ref.id, ref.filePath)) continue;
      // The key and the title check must be taken before ref is moved into the entry below.
      const std::string key = ref.indexKey();
      const TitleScan scan = ref.title ? TitleScan::done : TitleScan::none;
      index->entries.put(key, std::make_shared<const SessionIndexEntry>(
                                  SessionIndexEntry{.ref = std::move(ref), .titleScan = scan}));
    } catch (const FormatError&) {
      continue;  // the oldest form loses only the element that does not read
    }
  }
  return index;
}

// Decides by the stored version which details an entry may lack. A claude entry with a title but
// no model is due from version 2, yet from version 3 it depends only on spawnedByAgent. The error
// rule comes before the agent check because it applies to every agent.
bool needsBackfill(const SessionIndexEntry& entry, std::int64_t version) {
  const AgentSessionRef& ref = entry.ref;
  if (version < 5 && ref.activityState == SessionActivityState::error) return true;
  if (ref.agent != AgentKind::claude) return false;
  if (version == 2 && !ref.model) return true;
  if ((version == 2 || version == 3) && !ref.title) return true;
  return !ref.spawnedByAgent;
}

SessionIndexPtr decodeObjectForm(const Json& object) {
  const Json* versionValue = present(object, "v");
  if (!versionValue || !versionValue->is_number_integer()) return nullptr;
  const std::int64_t version = versionValue->get<std::int64_t>();
  // Versions outside 2 to kIndexVersion are refused rather than partly read, including those newer
  // than this code.
  if (version < 2 || version > kIndexVersion) return nullptr;
  auto index = std::make_shared<SessionIndex>();
  if (const Json* entries = present(object, "entries")) {
    if (!entries->is_array()) return nullptr;
    for (const Json& element : *entries) {
      if (!element.is_object()) return nullptr;
      SessionIndexEntry entry = SessionIndexEntry::fromJson(element);
      // An entry with an invalid identity is skipped on its own, while a non-object element or a
      // FormatError rejects the whole index.
      if (!isValidSessionRefIdentity(entry.ref.id, entry.ref.filePath)) continue;
      const std::string key = entry.ref.indexKey();
      index->entries.put(key, std::make_shared<const SessionIndexEntry>(std::move(entry)));
    }
  }
  std::vector<PendingFetch> pending;
  std::unordered_map<std::string, std::size_t> pendingByKey;
  if (const Json* items = present(object, "pending")) {
    if (!items->is_array()) return nullptr;
    for (const Json& element : *items) {
      if (!element.is_object()) return nullptr;
      auto fetch = PendingFetch::fromJson(element);
      if (!fetch) continue;
      const std::string key = fetch->key();
      // A repeated key keeps the first position but takes the later fetch, so each session is
      // pending at most once.
      if (const auto found = pendingByKey.find(key); found != pendingByKey.end()) {
        pending[found->second] = std::move(*fetch);
      } else {
        pendingByKey.emplace(key, pending.size());
        pending.push_back(std::move(*fetch));
      }
    }
  }
  // Backfills are numbered after the highest stored seenAtMs so that they sort behind existing
  // work. With stored values 7 and 40, two backfills get 41 and 42; with none stored, numbering
  // starts at 1.
  std::int64_t sequence = 1;
  for (const PendingFetch& fetch : pending) sequence = std::max(sequence, fetch.seenAtMs + 1);
  if (version < kIndexVersion) {
    for (const auto& [key, entry] : index->entries.items()) {
      // A session already pending keeps its fetch and reason. This check depends on
      // PendingFetch::key() and the ref's indexKey() giving the same text for the same session.
      if (pendingByKey.contains(key) || !needsBackfill(*entry, version)) continue;
      pendingByKey.emplace(key, pending.size());
      pending.push_back(pendingFetchOf(*entry, PendingReason::backfill, sequence++));
    }
  }
  // Sorting comes last because pendingByKey holds positions in the unsorted list, which are no
  // longer valid afterwards.
  sortPending(pending);
  index->pending = std::move(pending);
  return index;
}

}  // namespace

SessionIndexPtr decodeSessionIndex(std::string_view text) {
  if (text.empty()) return nullptr;
  try {
    return decodeSessionIndexJson(parseJson(text));
  } catch (const FormatError&) {
    return nullptr;  // the caller starts this project from an empty index
  }
}

// The JSON type selects the form: an array is the list form, an object the versioned one, and
// anything else gives null. FormatError is caught here too, so callers that already hold parsed
// JSON get null rather than that exception.
SessionIndexPtr decodeSessionIndexJson(const Json& json) {
  try {
    if (json.is_array()) return decodeListForm(json);
    if (json.is_object()) return decodeObjectForm(json);
  } catch (const FormatError&) {
    return nullptr;
  }
  return nullptr;
}

}  // namespace vessa
