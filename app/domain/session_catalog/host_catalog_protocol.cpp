#include "domain/session_catalog/host_catalog_protocol.h"

#include <cmath>
#include <type_traits>

#include "core/base/errors.h"
#include "core/text/utf16.h"
#include "domain/devices/device_key_proof.h"
#include "domain/session_catalog/session_reactive_projection.h"

namespace vessa {
namespace {

constexpr std::size_t kMaxProjectPath = 32768;
constexpr std::size_t kMaxSessionId = 512;
constexpr std::size_t kMaxLookupIds = 200;

const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool present(const Json* value) { return value != nullptr && !value->is_null(); }

// Numbers may come as fractions from other encoders; they are truncated.
std::int64_t truncatedNumber(const Json& value, const char* what) {
  if (!value.is_number()) throw FormatError(std::string(what) + " is not a number");
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) throw FormatError(std::string(what) + " is out of range");
  const double number = std::trunc(value.get<double>());
  if (!std::isfinite(number) || std::fabs(number) > 9.0e15) throw FormatError(std::string(what) + " is out of range");
  return static_cast<std::int64_t>(number);
}

std::optional<std::int64_t> optionalNumber(const Json& object, const char* key, const char* what) {
  const Json* value = member(object, key);
  if (!present(value)) return std::nullopt;
  return truncatedNumber(*value, what);
}

bool textWithin(const Json* value, std::size_t most) {
  if (value == nullptr || !value->is_string()) return false;
  const auto length = utf16Length(value->get_ref<const std::string&>());
  return length >= 1 && length <= most;
}

bool validReply(const Json& reply, std::string_view kind) {
  if (!reply.is_object()) return false;
  const Json* version = member(reply, "v");
  const Json* ok = member(reply, "ok");
  const Json* replyKind = member(reply, "kind");
  const Json* revision = member(reply, "revision");
  const Json* entries = member(reply, "entries");
  return version != nullptr && version->is_number() && *version == 1 && ok != nullptr && ok->is_boolean() &&
         ok->get<bool>() && replyKind != nullptr && replyKind->is_string() && *replyKind == kind &&
         revision != nullptr && revision->is_number() && entries != nullptr && entries->is_array();
}

Json replyHead(const char* kind) {
  Json json = Json::object();
  json["v"] = 1;
  json["ok"] = true;
  json["kind"] = kind;
  return json;
}

Json entriesToJson(const std::vector<SessionCatalogEntry>& entries) {
  Json array = Json::array();
  for (const auto& entry : entries) array.push_back(sessionCatalogEntryToJson(entry));
  return array;
}

std::vector<SessionCatalogEntry> entriesFromJson(const Json& array) {
  std::vector<SessionCatalogEntry> entries;
  entries.reserve(array.size());
  for (const auto& element : array) entries.push_back(sessionCatalogEntryFromJson(element));
  return entries;
}

// A page or a delta: the device keeps all of it or none.
template <typename Reply, typename DecodeCursor>
std::optional<Reply> listReplyFromJson(const Json& reply, std::string_view kind, DecodeCursor decodeCursor) {
  if (!validReply(reply, kind)) return std::nullopt;
  try {
    Reply decoded;
    decoded.revision = truncatedNumber(reply["revision"], "revision");
    decoded.entries = entriesFromJson(reply["entries"]);
    if (const Json* next = member(reply, "next"); present(next)) {
      if (!next->is_object()) return std::nullopt;
      decoded.next = decodeCursor(*next);
    }
    return decoded;
  } catch (const AppError&) {
    return std::nullopt;
  }
}

// The agent and id every cursor carries; none when either is unusable.
std::optional<std::pair<AgentKind, std::string>> cursorKey(const Json& json) {
  const Json* agent = member(json, "agent");
  const Json* id = member(json, "id");
  if (agent == nullptr || !agent->is_string() || id == nullptr || !id->is_string()) return std::nullopt;
  const auto kind = agentKindByName(agent->get_ref<const std::string&>());
  if (!kind || id->get_ref<const std::string&>().empty()) return std::nullopt;
  return std::pair{*kind, id->get<std::string>()};
}

template <typename Cursor, typename Decode>
std::optional<Cursor> optionalCursor(const Json& object, Decode decode) {
  const Json* after = member(object, "after");
  if (after == nullptr || !after->is_object()) return std::nullopt;
  return decode(*after);
}

[[noreturn]] void invalid(const char* reason) { throw FormatError(reason); }

std::string projectPathOf(const Json& request) {
  const Json* path = member(request, "projectPath");
  if (!textWithin(path, kMaxProjectPath)) invalid("Invalid project path");
  return path->get<std::string>();
}

CatalogRequest parseOperation(const Json& request, const std::string& op) {
  if (op == "page") {
    CatalogPageRequest page;
    page.projectPath = projectPathOf(request);
    page.limit = optionalNumber(request, "limit", "limit").value_or(200);
    page.after = optionalCursor<SessionCatalogCursor>(request, pageCursorFromJson);
    return page;
  }
  if (op == "lookup") {
    CatalogLookupRequest lookup;
    lookup.projectPath = projectPathOf(request);
    const Json* ids = member(request, "sessionIds");
    if (ids == nullptr || !ids->is_array() || ids->size() > kMaxLookupIds) invalid("Invalid catalog lookup");
    for (const auto& id : *ids) {
      if (!textWithin(&id, kMaxSessionId)) invalid("Invalid catalog lookup");
      lookup.sessionIds.push_back(id.get<std::string>());
    }
    return lookup;
  }
  if (op == "touch") {
    CatalogTouchRequest touch;
    touch.projectPath = projectPathOf(request);
    const Json* agent = member(request, "agent");
    const Json* flavor = member(request, "piFlavor");
    const Json* id = member(request, "sessionId");
    const auto kind = agent != nullptr && agent->is_string() ? agentKindByName(agent->get_ref<const std::string&>())
                                                             : std::nullopt;
    if (!kind || !textWithin(id, kMaxSessionId)) invalid("Invalid catalog touch");
    if (present(flavor)) {
      touch.piFlavor = flavor->is_string() ? piFlavorByName(flavor->get_ref<const std::string&>()) : std::nullopt;
      if (!touch.piFlavor) invalid("Invalid catalog touch");
    }
    touch.agent = *kind;
    touch.sessionId = id->get<std::string>();
    return touch;
  }
  if (op == "delta") {
    CatalogDeltaRequest delta;
    delta.afterRevision = optionalNumber(request, "afterRevision", "afterRevision").value_or(0);
    delta.after = optionalCursor<SessionCatalogDeltaCursor>(request, deltaCursorFromJson);
    delta.limit = optionalNumber(request, "limit", "limit").value_or(500);
    return delta;
  }
  if (op == "projects") return CatalogProjectsRequest{};
  invalid("Unknown catalog operation");
}

}  // namespace

std::optional<std::string> CatalogLineBuffer::feed(std::string_view chunk) {
  const auto lineFeed = chunk.find('\n');
  buffer_.append(chunk.substr(0, lineFeed));
  if (buffer_.size() > maxBytes_) throw FormatError("Catalog frame too large");
  if (lineFeed == std::string_view::npos) return std::nullopt;
  return std::move(buffer_);
}

void CatalogLineBuffer::failIncomplete() { throw FormatError("Incomplete catalog frame"); }

Json sessionCatalogEntryToJson(const SessionCatalogEntry& entry) {
  Json json = Json::object();
  json["projectPath"] = entry.projectPath;
  json["ref"] = agentSessionRefUtcJson(entry.ref);
  json["mtimeMs"] = entry.mtimeMs;
  json["size"] = entry.size;
  json["revision"] = entry.revision;
  json["deleted"] = entry.deleted;
  return json;
}

SessionCatalogEntry sessionCatalogEntryFromJson(const Json& json) {
  if (!json.is_object()) throw FormatError("a catalog entry is not an object");
  const Json* path = member(json, "projectPath");
  const Json* ref = member(json, "ref");
  const Json* deleted = member(json, "deleted");
  if (path == nullptr || !path->is_string()) throw FormatError("a catalog entry has no project path");
  if (ref == nullptr || !ref->is_object()) throw FormatError("a catalog entry has no ref");
  if (present(deleted) && !deleted->is_boolean()) throw FormatError("a catalog entry's deleted flag is not a boolean");
  const auto number = [&](const char* key) {
    const Json* value = member(json, key);
    if (value == nullptr) throw FormatError(std::string("a catalog entry has no ") + key);
    return truncatedNumber(*value, key);
  };
  SessionCatalogEntry entry;
  entry.projectPath = path->get<std::string>();
  entry.ref = AgentSessionRef::fromJson(*ref);
  entry.mtimeMs = number("mtimeMs");
  entry.size = number("size");
  entry.revision = number("revision");
  entry.deleted = present(deleted) && deleted->get<bool>();
  return entry;
}

Json pageCursorToJson(const SessionCatalogCursor& cursor) {
  Json json = Json::object();
  json["at"] = cursor.at;
  json["agent"] = std::string(enumName(cursor.agent));
  json["id"] = cursor.id;
  return json;
}

Json deltaCursorToJson(const SessionCatalogDeltaCursor& cursor) {
  Json json = Json::object();
  json["revision"] = cursor.revision;
  json["agent"] = std::string(enumName(cursor.agent));
  json["id"] = cursor.id;
  return json;
}

std::optional<SessionCatalogCursor> pageCursorFromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  const auto at = optionalNumber(json, "at", "cursor position");
  const auto key = cursorKey(json);
  if (!at || !key) return std::nullopt;
  return SessionCatalogCursor{*at, key->first, key->second};
}

std::optional<SessionCatalogDeltaCursor> deltaCursorFromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  const auto revision = optionalNumber(json, "revision", "cursor revision");
  const auto key = cursorKey(json);
  if (!revision || !key) return std::nullopt;
  return SessionCatalogDeltaCursor{*revision, key->first, key->second};
}

Json sessionCatalogPageToJson(const SessionCatalogPage& page) {
  Json json = replyHead("page");
  json["revision"] = page.revision;
  json["entries"] = entriesToJson(page.entries);
  if (page.next) json["next"] = pageCursorToJson(*page.next);
  return json;
}

Json sessionCatalogDeltaToJson(const SessionCatalogDelta& delta) {
  Json json = replyHead("delta");
  json["revision"] = delta.revision;
  json["entries"] = entriesToJson(delta.entries);
  if (delta.next) json["next"] = deltaCursorToJson(*delta.next);
  return json;
}

Json sessionCatalogTouchToJson(const std::optional<SessionCatalogEntry>& entry) {
  Json json = replyHead("touch");
  if (entry) json["entry"] = sessionCatalogEntryToJson(*entry);
  return json;
}

Json projectCatalogSnapshotToJson(const ProjectCatalogSnapshot& snapshot) {
  Json json = replyHead("projects");
  json["revision"] = snapshot.revision;
  Json entries = Json::array();
  for (const auto& project : snapshot.projects) {
    Json item = Json::object();
    item["projectPath"] = project.projectPath;
    item["lastActivityMs"] = project.lastActivityMs;
    entries.push_back(std::move(item));
  }
  json["entries"] = std::move(entries);
  return json;
}

Json catalogFailureReply() {
  Json json = Json::object();
  json["v"] = 1;
  json["ok"] = false;
  return json;
}

std::optional<SessionCatalogPage> sessionCatalogPageFromJson(const Json& reply) {
  return listReplyFromJson<SessionCatalogPage>(reply, "page", pageCursorFromJson);
}

std::optional<SessionCatalogDelta> sessionCatalogDeltaFromJson(const Json& reply) {
  return listReplyFromJson<SessionCatalogDelta>(reply, "delta", deltaCursorFromJson);
}

std::optional<SessionCatalogEntry> sessionCatalogTouchFromJson(const Json& reply) {
  if (!reply.is_object()) return std::nullopt;
  const Json* version = member(reply, "v");
  const Json* ok = member(reply, "ok");
  const Json* kind = member(reply, "kind");
  const Json* entry = member(reply, "entry");
  if (version == nullptr || !version->is_number() || *version != 1 || ok == nullptr || !ok->is_boolean() ||
      !ok->get<bool>() || kind == nullptr || *kind != "touch" || !present(entry)) {
    return std::nullopt;
  }
  try {
    return sessionCatalogEntryFromJson(*entry);
  } catch (const AppError&) {
    return std::nullopt;
  }
}

std::optional<ProjectCatalogSnapshot> projectCatalogSnapshotFromJson(const Json& reply) {
  if (!validReply(reply, "projects")) return std::nullopt;
  try {
    ProjectCatalogSnapshot snapshot;
    snapshot.revision = truncatedNumber(reply["revision"], "revision");
    for (const auto& item : reply["entries"]) {
      const Json* path = item.is_object() ? member(item, "projectPath") : nullptr;
      const Json* last = item.is_object() ? member(item, "lastActivityMs") : nullptr;
      if (path == nullptr || !path->is_string() || last == nullptr) return std::nullopt;
      snapshot.projects.push_back({path->get<std::string>(), truncatedNumber(*last, "lastActivityMs")});
    }
    return snapshot;
  } catch (const AppError&) {
    return std::nullopt;
  }
}

Json catalogRequestToJson(const CatalogRequest& request, const std::string& token) {
  Json json = Json::object();
  json["v"] = 1;
  json["token"] = token;
  std::visit(
      [&](const auto& operation) {
        using Operation = std::decay_t<decltype(operation)>;
        if constexpr (std::is_same_v<Operation, CatalogPageRequest>) {
          json["op"] = "page";
          json["projectPath"] = operation.projectPath;
          json["limit"] = operation.limit;
          if (operation.after) json["after"] = pageCursorToJson(*operation.after);
        } else if constexpr (std::is_same_v<Operation, CatalogLookupRequest>) {
          json["op"] = "lookup";
          json["projectPath"] = operation.projectPath;
          json["sessionIds"] = operation.sessionIds;
        } else if constexpr (std::is_same_v<Operation, CatalogTouchRequest>) {
          json["op"] = "touch";
          json["projectPath"] = operation.projectPath;
          json["agent"] = std::string(enumName(operation.agent));
          if (operation.piFlavor) json["piFlavor"] = std::string(enumName(*operation.piFlavor));
          json["sessionId"] = operation.sessionId;
        } else if constexpr (std::is_same_v<Operation, CatalogDeltaRequest>) {
          json["op"] = "delta";
          json["afterRevision"] = operation.afterRevision;
          json["limit"] = operation.limit;
          if (operation.after) json["after"] = deltaCursorToJson(*operation.after);
        } else {
          json["op"] = "projects";
        }
      },
      request);
  return json;
}

CatalogRequest parseCatalogRequest(std::string_view line, std::string_view expectedToken) {
  if (line.size() > kCatalogRequestMaxBytes) invalid("Invalid catalog request");
  const Json request = parseJson(line);
  if (!request.is_object()) invalid("Invalid catalog request");
  const Json* version = member(request, "v");
  const Json* token = member(request, "token");
  const Json* op = member(request, "op");
  if (version == nullptr || !version->is_number() || *version != 1) invalid("Invalid catalog request");
  if (token == nullptr || !token->is_string() || !sameBytes(token->get_ref<const std::string&>(), expectedToken)) {
    invalid("Invalid catalog request");
  }
  if (op == nullptr || !op->is_string()) invalid("Unknown catalog operation");
  return parseOperation(request, op->get<std::string>());
}

}  // namespace vessa
