#pragma once

// The JSON-lines exchange between a device and a host's session catalog:
// one request line and one reply line per connection. Each side checks what
// it receives here; a reply that fails any check is dropped whole, never
// kept in part.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/text/json.h"
#include "domain/session_catalog/project_catalog_snapshot.h"
#include "domain/session_catalog/session_catalog_entry.h"

namespace vessa {

inline constexpr std::size_t kCatalogRequestMaxBytes = 65536;
inline constexpr std::size_t kCatalogReplyMaxBytes = 16777216;

// Collects the first line of a connection from its chunks. Bytes after the
// first line feed are ignored: one connection carries one line each way.
class CatalogLineBuffer {
 public:
  explicit CatalogLineBuffer(std::size_t maxBytes) : maxBytes_(maxBytes) {}
  // The line once its line feed arrived. FormatError "Catalog frame too
  // large" as soon as the line passes the limit.
  std::optional<std::string> feed(std::string_view chunk);
  // For a stream that ended: FormatError "Incomplete catalog frame".
  [[noreturn]] static void failIncomplete();

 private:
  std::size_t maxBytes_;
  std::string buffer_;
};

// The ref's times go out in UTC, so a device in another zone reads the same
// moments.
Json sessionCatalogEntryToJson(const SessionCatalogEntry& entry);
// FormatError on a malformed object. A time without a zone reads as local.
SessionCatalogEntry sessionCatalogEntryFromJson(const Json& json);

Json pageCursorToJson(const SessionCatalogCursor& cursor);
Json deltaCursorToJson(const SessionCatalogDeltaCursor& cursor);
// None for an absent position or an unusable agent or id; FormatError for a
// position of the wrong type, which fails the enclosing request or reply.
std::optional<SessionCatalogCursor> pageCursorFromJson(const Json& json);
std::optional<SessionCatalogDeltaCursor> deltaCursorFromJson(const Json& json);

Json sessionCatalogPageToJson(const SessionCatalogPage& page);
Json sessionCatalogDeltaToJson(const SessionCatalogDelta& delta);
Json sessionCatalogTouchToJson(const std::optional<SessionCatalogEntry>& entry);
Json projectCatalogSnapshotToJson(const ProjectCatalogSnapshot& snapshot);
// The reason is never sent.
Json catalogFailureReply();

std::optional<SessionCatalogPage> sessionCatalogPageFromJson(const Json& reply);
std::optional<SessionCatalogDelta> sessionCatalogDeltaFromJson(const Json& reply);
std::optional<SessionCatalogEntry> sessionCatalogTouchFromJson(const Json& reply);
std::optional<ProjectCatalogSnapshot> projectCatalogSnapshotFromJson(const Json& reply);

struct CatalogPageRequest {
  std::string projectPath;
  std::int64_t limit = 200;
  std::optional<SessionCatalogCursor> after;
  bool operator==(const CatalogPageRequest&) const = default;
};
struct CatalogLookupRequest {
  std::string projectPath;
  std::vector<std::string> sessionIds;
  bool operator==(const CatalogLookupRequest&) const = default;
};
struct CatalogTouchRequest {
  std::string projectPath;
  AgentKind agent = AgentKind::claude;
  std::optional<PiFlavor> piFlavor;
  std::string sessionId;
  bool operator==(const CatalogTouchRequest&) const = default;
};
struct CatalogDeltaRequest {
  std::int64_t afterRevision = 0;
  std::optional<SessionCatalogDeltaCursor> after;
  std::int64_t limit = 500;
  bool operator==(const CatalogDeltaRequest&) const = default;
};
struct CatalogProjectsRequest {
  bool operator==(const CatalogProjectsRequest&) const = default;
};
using CatalogRequest =
    std::variant<CatalogPageRequest, CatalogLookupRequest, CatalogTouchRequest, CatalogDeltaRequest, CatalogProjectsRequest>;

// What a device sends; the token goes into every request.
Json catalogRequestToJson(const CatalogRequest& request, const std::string& token);
// The server's reading of one request line: the envelope (version and a
// token compared in constant time) and then the operation's own rules.
// FormatError with the internal reason on any violation.
CatalogRequest parseCatalogRequest(std::string_view line, std::string_view expectedToken);

}  // namespace vessa
