#pragma once

// A change of one of a host's own projects sent from another device: the
// request file the sender pipes into the host's project inbox, the script
// that does so and waits for the answer, and the checks the host makes
// before the request touches its projects.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

struct ProjectWritebackRequest {
  std::string profileId;
  std::string id;
  std::string name;
  std::string path;
  std::int64_t version = 0;
  Instant createdAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  Instant updatedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  // Set: the request deletes the project.
  std::optional<Instant> deletedAt;
  // Without a pin rank the project's own stays; a null one unpins.
  bool hasPinRank = true;
  std::optional<double> pinRank;

  bool operator==(const ProjectWritebackRequest&) const = default;
};

inline constexpr std::size_t kMaxProjectWritebackRequestBytes = 64 * 1024;
inline constexpr char kProjectInboxDirectory[] = ".vessalink/project-inbox";

// The answers an acknowledgement file holds.
inline constexpr char kProjectWritebackOk[] = "VCP_OK";
inline constexpr char kProjectWritebackWriteError[] = "VCP_WRITE_ERROR";
inline constexpr char kProjectWritebackTimeout[] = "VCP_TIMEOUT";
// Followed by a space and one of the fixed reasons below.
inline constexpr char kProjectWritebackRejected[] = "VCP_REJECTED";

// {profileId, op, id, name, path, version, createdAt, updatedAt, deletedAt,
// pinRank}, times as ISO-8601 UTC.
Json projectWritebackRequestJson(const ProjectWritebackRequest& request);

// Why a request was refused: fixed text, since a request may carry a
// project name, which never reaches a log.
struct ProjectWritebackRefusal {
  std::string reason;

  bool operator==(const ProjectWritebackRefusal&) const = default;
};
using ProjectWritebackParse = std::variant<ProjectWritebackRequest, ProjectWritebackRefusal>;

// Checks the whole request: its size, its JSON shape, an id of plain
// characters, an absolute path of real segments without control
// characters, and an operation that agrees with its deletion time.
ProjectWritebackParse parseProjectWritebackRequest(std::string_view text);

// The request id of an inbox file name "<uuid>.json"; none for anything
// else, the sender's dot-prefixed temporary files included.
std::optional<std::string> projectWritebackRequestId(std::string_view fileName);

// Reads the request from standard input into the host's inbox under
// `requestId` (a temporary dot file moved into place), then waits up to 30 s
// for its acknowledgement, prints it and removes it. Prints
// VCP_WRITE_ERROR or VCP_TIMEOUT instead.
std::string projectWritebackSendScript(std::string_view requestId);

}  // namespace vessa
