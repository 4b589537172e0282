#include "domain/host_sessions/host_session_registry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "core/base/errors.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"

namespace vessa {

namespace {

constexpr std::size_t kTitleCodePoints = 240;
constexpr std::string_view kAgentKind = "agent";
constexpr std::string_view kTmuxKind = "tmux";

const Json* present(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::int64_t truncated(const Json& number) {
  if (number.is_number_integer()) return number.get<std::int64_t>();
  if (number.is_number_unsigned()) {
    const auto value = number.get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(value);
  }
  const double value = std::trunc(number.get<double>());
  if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::optional<std::string> storedText(const Json& object, const char* key) {
  const Json* value = present(object, key);
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

bool textSortsAfter(const std::string& candidate, const std::string& stored) {
  return Utf16TextLess()(stored, candidate);
}

std::string recordText(const HostSessionRecord& record) { return toJsonText(record.toJson()); }

// Equal fields write equal texts; re-merging an unchanged index then costs
// no serialisation.
bool sameRecordText(const HostSessionRecord& a, const HostSessionRecord& b) {
  const AgentSessionRef& x = a.entry.ref;
  const AgentSessionRef& y = b.entry.ref;
  const auto sameMoment = [](const std::optional<Instant>& p, const std::optional<Instant>& q) {
    return p.has_value() == q.has_value() && (!p || p->isAtSameMomentAs(*q));
  };
  return a.projectPath == b.projectPath && a.entry.mtimeMs == b.entry.mtimeMs && a.entry.size == b.entry.size &&
         x.agent == y.agent && x.piFlavor == y.piFlavor && x.piConfigRoot == y.piConfigRoot && x.id == y.id &&
         x.runtimeId == y.runtimeId && x.filePath == y.filePath && sameMoment(x.updatedAt, y.updatedAt) &&
         x.spawnedByAgent == y.spawnedByAgent && x.model == y.model &&
         compactSessionTitle(x.title) == compactSessionTitle(y.title);
}
std::string starText(const HostSessionStar& star) { return toJsonText(star.toJson()); }

HostSessionStar starFrom(const HostSessionStarMutation& mutation) {
  return HostSessionStar{.sessionKind = mutation.sessionKind,
                         .agent = mutation.agent,
                         .sessionId = mutation.sessionId,
                         .projectPath = mutation.projectPath,
                         .title = compactSessionTitle(mutation.title),
                         .listRole = mutation.listRole,
                         .done = mutation.done,
                         .hidden = mutation.hidden,
                         .updatedAtMs = mutation.updatedAtMs};
}

}  // namespace

bool Utf16TextLess::operator()(std::string_view a, std::string_view b) const {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < common && a[i] == b[i]) ++i;
  if (i == common) return a.size() < b.size();
  // UTF-8 byte order is code point order; UTF-16 differs only where a
  // character from U+E000 up meets one beyond the BMP (a surrogate, D800+).
  std::size_t start = i;
  while (start > 0 && (static_cast<unsigned char>(a[start]) & 0xC0) == 0x80 &&
         (static_cast<unsigned char>(b[start]) & 0xC0) == 0x80) {
    --start;
  }
  const auto leadA = static_cast<unsigned char>(a[start]);
  const auto leadB = static_cast<unsigned char>(b[start]);
  const bool highBmpA = leadA == 0xEE || leadA == 0xEF;
  const bool highBmpB = leadB == 0xEE || leadB == 0xEF;
  if (highBmpA && leadB >= 0xF0) return false;
  if (highBmpB && leadA >= 0xF0) return true;
  return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
}

std::optional<std::string> compactSessionTitle(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  const std::string_view trimmed = trimWhiteSpace(*title);
  if (trimmed.empty()) return std::nullopt;
  std::size_t codePoints = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if ((static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80) continue;
    if (codePoints == kTitleCodePoints) return std::string(trimmed.substr(0, i));
    ++codePoints;
  }
  return std::string(trimmed);
}

Json HostSessionRecord::toJson() const {
  const AgentSessionRef& ref = entry.ref;
  Json reduced = Json::object();
  reduced["agent"] = std::string(enumName(ref.agent));
  if (ref.piFlavor) reduced["piFlavor"] = std::string(enumName(*ref.piFlavor));
  if (ref.piConfigRoot) reduced["piConfigRoot"] = *ref.piConfigRoot;
  reduced["id"] = ref.id;
  if (ref.runtimeId) reduced["runtimeId"] = *ref.runtimeId;
  reduced["filePath"] = ref.filePath;
  if (const auto title = compactSessionTitle(ref.title)) reduced["title"] = *title;
  // Other devices may sit in other zones: the time travels as UTC.
  if (ref.updatedAt) reduced["updatedAt"] = ref.updatedAt->toUtc().toIso8601();
  if (ref.spawnedByAgent) reduced["spawnedByAgent"] = true;
  if (ref.model) reduced["model"] = *ref.model;
  Json json = Json::object();
  json["projectPath"] = projectPath;
  json["ref"] = std::move(reduced);
  json["mtimeMs"] = entry.mtimeMs;
  json["size"] = entry.size;
  return json;
}

std::optional<HostSessionRecord> HostSessionRecord::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  const Json* project = present(json, "projectPath");
  const Json* refJson = present(json, "ref");
  if (!project || !project->is_string() || !refJson || !refJson->is_object()) return std::nullopt;
  AgentSessionRef ref;
  try {
    ref = AgentSessionRef::fromJson(*refJson);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  if (!isValidSessionRefIdentity(ref.id, ref.filePath)) return std::nullopt;
  std::int64_t mtimeMs = 0;
  std::int64_t size = -1;
  if (const Json* value = present(json, "mtimeMs")) {
    if (!value->is_number()) return std::nullopt;
    mtimeMs = truncated(*value);
  }
  if (const Json* value = present(json, "size")) {
    if (!value->is_number()) return std::nullopt;
    size = truncated(*value);
  }
  const bool hadTitle = ref.title.has_value();
  ref.title = compactSessionTitle(ref.title);
  return HostSessionRecord{
      .projectPath = project->get<std::string>(),
      .entry = SessionIndexEntry{
          .ref = std::move(ref), .mtimeMs = mtimeMs, .size = size, .titleScan = hadTitle ? TitleScan::done : TitleScan::none}};
}

std::string HostSessionStar::key() const {
  if (sessionKind == kAgentKind) {
    return "agent:" + (agent ? std::string(enumName(*agent)) : std::string("unknown")) + ":" + sessionId;
  }
  return "tmux:" + sessionId;
}

Json HostSessionStar::toJson() const {
  Json json = Json::object();
  json["sessionKind"] = sessionKind;
  if (agent) json["agent"] = std::string(enumName(*agent));
  json["sessionId"] = sessionId;
  json["projectPath"] = projectPath;
  if (const auto compacted = compactSessionTitle(title)) json["title"] = *compacted;
  json["starred"] = starred();
  json["listRole"] = std::string(enumName(listRole));
  json["done"] = done;
  json["hidden"] = hidden;
  json["updatedAtMs"] = updatedAtMs;
  return json;
}

std::optional<HostSessionStar> HostSessionStar::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  std::optional<std::int64_t> updatedAtMs;
  if (const Json* value = present(json, "updatedAtMs")) {
    if (!value->is_number()) throw FormatError("registry star: \"updatedAtMs\" is not a number");
    updatedAtMs = truncated(*value);
  }
  const auto kind = storedText(json, "sessionKind");
  const auto sessionId = storedText(json, "sessionId");
  const auto projectPath = storedText(json, "projectPath");
  const Json* starred = present(json, "starred");
  if (!kind || (*kind != kAgentKind && *kind != kTmuxKind) || !sessionId || sessionId->empty() || !projectPath ||
      !starred || !starred->is_boolean() || !updatedAtMs) {
    return std::nullopt;
  }
  std::optional<AgentKind> agent;
  if (const auto name = storedText(json, "agent")) agent = agentKindByName(*name);
  if (*kind == kAgentKind && !agent) return std::nullopt;
  std::optional<std::string> title;
  if (const Json* value = present(json, "title")) {
    if (!value->is_string()) throw FormatError("registry star: \"title\" is not a text");
    title = compactSessionTitle(value->get<std::string>());
  }
  const Json* role = present(json, "listRole");
  const Json* done = present(json, "done");
  const Json* hidden = present(json, "hidden");
  return HostSessionStar{.sessionKind = *kind,
                         .agent = agent,
                         .sessionId = *sessionId,
                         .projectPath = *projectPath,
                         .title = std::move(title),
                         .listRole = parseSessionListRole(role ? *role : Json(), starred->get<bool>()),
                         .done = done && done->is_boolean() && done->get<bool>(),
                         .hidden = hidden && hidden->is_boolean() && hidden->get<bool>(),
                         .updatedAtMs = *updatedAtMs};
}

HostSessionRegistryPtr emptyHostSessionRegistry() {
  static const auto empty = std::make_shared<const HostSessionRegistry>();
  return empty;
}

HostSessionRegistryPtr decodeHostSessionRegistry(std::string_view text) {
  try {
    const Json json = parseJson(text);
    if (!json.is_object()) return nullptr;
    const Json* version = present(json, "v");
    if (!version || !version->is_number() || version->get<double>() != 1.0) return nullptr;
    auto registry = std::make_shared<HostSessionRegistry>();
    if (const Json* sessions = present(json, "sessions")) {
      if (!sessions->is_array()) return nullptr;
      for (const Json& element : *sessions) {
        auto record = HostSessionRecord::fromJson(element);
        if (!record) continue;
        if (storedText(element["ref"], "title") != record->entry.ref.title) registry->needsRewrite = true;
        auto key = record->key();
        registry->sessions.insert_or_assign(std::move(key), std::move(*record));
      }
    }
    if (const Json* stars = present(json, "stars")) {
      if (!stars->is_array()) return nullptr;
      for (const Json& element : *stars) {
        auto star = HostSessionStar::fromJson(element);
        if (!star) continue;
        if (storedText(element, "title") != star->title) registry->needsRewrite = true;
        auto key = star->key();
        registry->stars.insert_or_assign(std::move(key), std::move(*star));
      }
    }
    if (const Json* revision = present(json, "revision")) {
      if (!revision->is_number()) return nullptr;
      registry->revision = truncated(*revision);
    }
    return registry;
  } catch (const AppError&) {
    return nullptr;
  } catch (const Json::exception&) {
    return nullptr;
  }
}

std::string encodeHostSessionRegistry(const HostSessionRegistry& registry) {
  Json json = Json::object();
  json["v"] = 1;
  json["revision"] = registry.revision;
  Json sessions = Json::array();
  for (const auto& [key, record] : registry.sessions) sessions.push_back(record.toJson());
  Json stars = Json::array();
  for (const auto& [key, star] : registry.stars) stars.push_back(star.toJson());
  json["sessions"] = std::move(sessions);
  json["stars"] = std::move(stars);
  return toJsonText(json);
}

HostSessionRegistryPtr mergeHostSessionRegistry(const HostSessionRegistryPtr& registry, const SessionIndex& index,
                                                const std::string& projectPath,
                                                const std::vector<HostSessionStarMutation>& mutations) {
  auto sessions = registry->sessions;
  auto stars = registry->stars;
  bool changed = registry->needsRewrite;

  for (const auto& [key, entry] : index.entries.items()) {
    HostSessionRecord candidate{.projectPath = projectPath, .entry = *entry};
    const auto stored = sessions.find(key);
    if (stored == sessions.end()) {
      sessions.emplace(key, std::move(candidate));
      changed = true;
      continue;
    }
    const std::int64_t storedMtime = stored->second.entry.mtimeMs;
    if (candidate.entry.mtimeMs > storedMtime ||
        (candidate.entry.mtimeMs == storedMtime && !sameRecordText(candidate, stored->second) &&
         textSortsAfter(recordText(candidate), recordText(stored->second)))) {
      stored->second = std::move(candidate);
      changed = true;
    }
  }

  std::set<std::string> live;
  for (const auto& [key, entry] : index.entries.items()) live.insert(key);
  for (const PendingFetch& pending : index.pending) live.insert(pending.key());
  for (auto it = sessions.begin(); it != sessions.end();) {
    if (it->second.projectPath == projectPath && !live.contains(it->first)) {
      it = sessions.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }

  for (const HostSessionStarMutation& mutation : mutations) {
    // Neither would read back from the file, so merging them would rewrite it on every sync.
    if (mutation.sessionKind != kAgentKind && mutation.sessionKind != kTmuxKind) continue;
    if (mutation.sessionId.empty()) continue;
    if (mutation.sessionKind == kAgentKind && !mutation.agent) continue;
    HostSessionStar candidate = starFrom(mutation);
    const std::string key = candidate.key();
    const auto stored = stars.find(key);
    if (stored == stars.end() || stored->second.updatedAtMs < candidate.updatedAtMs ||
        (stored->second.updatedAtMs == candidate.updatedAtMs &&
         textSortsAfter(starText(candidate), starText(stored->second)))) {
      stars.insert_or_assign(key, std::move(candidate));
      changed = true;
    }
  }

  if (!changed) return registry;
  auto merged = std::make_shared<HostSessionRegistry>();
  merged->revision = registry->revision + 1;
  merged->sessions = std::move(sessions);
  merged->stars = std::move(stars);
  return merged;
}

SessionIndexPtr mergeSessionIndexFromHost(const SessionIndexPtr& index, const HostSessionRegistry& registry,
                                          const std::string& projectPath) {
  std::shared_ptr<SessionIndex> merged;
  const auto writable = [&]() -> SessionIndex& {
    if (!merged) merged = std::make_shared<SessionIndex>(*index);
    return *merged;
  };
  for (const auto& [key, record] : registry.sessions) {
    if (record.projectPath != projectPath) continue;
    const SessionIndexEntryPtr local = index->entries.find(key);
    if (!local || local->mtimeMs < record.entry.mtimeMs) {
      SessionIndexEntry entry = record.entry;
      entry.ref.title = compactSessionTitle(entry.ref.title);
      entry.missingSinceMs.reset();
      writable().entries.put(key, std::make_shared<const SessionIndexEntry>(std::move(entry)));
    } else if (local->mtimeMs == record.entry.mtimeMs && record.entry.ref.spawnedByAgent && !local->ref.spawnedByAgent) {
      SessionIndexEntry entry = *local;
      entry.ref.spawnedByAgent = true;
      writable().entries.put(key, std::make_shared<const SessionIndexEntry>(std::move(entry)));
    }
  }
  if (!merged) return index;
  return merged;
}

}  // namespace vessa
