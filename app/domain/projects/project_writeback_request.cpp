/*
 * Writes a project change as a JSON request, checks such a request when it is read back, and
 * builds the shell script that delivers it. The script leaves "<id>.json" in the inbox and polls
 * for "<id>.ack"; projectWritebackRequestId tells finished requests from other files by name, and
 * parseProjectWritebackRequest judges their text. Refusals carry fixed reasons only, never text
 * from the request.
 */
#include "domain/projects/project_writeback_request.h"

#include <exception>

#include "core/io/shell_quote.h"
#include "core/text/text_checks.h"
#include "core/text/uuid.h"

namespace vessa {
namespace {

constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kMaxPathBytes = 4096;

Json timeOrNull(const std::optional<Instant>& time) {
  return time ? Json(time->toUtc().toIso8601()) : Json(nullptr);
}

// "." and ".." consist of allowed characters but name directories, so they are refused by hand.
// Slashes, spaces and bytes outside ASCII fail the loop.
bool plainId(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdBytes || id == "." || id == "..") return false;
  for (const char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_' || c == '.' || c == ':';
    if (!allowed) return false;
  }
  return true;
}

// "/" or a plain absolute path of a sensible length and no control characters.
bool usableProjectPath(std::string_view path) {
  if (path.size() > kMaxPathBytes || hasControlCharacter(path)) return false;
  return path == "/" || isPlainAbsolutePath(path);
}

std::optional<Instant> utcTime(const std::string& text) {
  const auto parsed = Instant::parseIso8601(text);
  if (!parsed) return std::nullopt;
  return parsed->toUtc();
}

// Must run inside the try of parseProjectWritebackRequest, which turns what the reader throws into
// "malformed". The first failed check names the reason: with both a bad id and a bad path the
// answer is "invalid_id".
ProjectWritebackParse readRequest(const Json& json) {
  if (!json.is_object()) return ProjectWritebackRefusal{"malformed"};
  const JsonObjectReader reader(json, "request");
  ProjectWritebackRequest request;
  request.profileId = reader.requireString("profileId");
  const std::string op = reader.requireString("op");
  request.id = reader.requireString("id");
  request.name = reader.requireString("name");
  request.path = reader.requireString("path");
  request.version = reader.requireInt("version");
  const auto created = utcTime(reader.requireString("createdAt"));
  const auto updated = utcTime(reader.requireString("updatedAt"));
  const auto deleted = reader.optionalString("deletedAt");
  request.hasPinRank = reader.has("pinRank");
  request.pinRank = reader.optionalNumber("pinRank");
  if (!created || !updated) return ProjectWritebackRefusal{"malformed"};
  request.createdAt = *created;
  request.updatedAt = *updated;
  if (deleted) {
    request.deletedAt = utcTime(*deleted);
    // Without this refusal an unreadable deletion time would leave `deletedAt` empty, and an
    // "upsert" carrying one would pass.
    if (!request.deletedAt) return ProjectWritebackRefusal{"malformed"};
  }
  // The operation isn't stored; `deletedAt` alone carries it from here on, so the two must agree.
  if (op != (request.deletedAt ? "delete" : "upsert")) return ProjectWritebackRefusal{"malformed"};
  if (request.profileId.empty() || request.profileId.size() > kMaxIdBytes) {
    return ProjectWritebackRefusal{"account_mismatch"};
  }
  if (!plainId(request.id)) return ProjectWritebackRefusal{"invalid_id"};
  // A deletion names the project by id alone.
  if (!(request.deletedAt && request.path.empty()) && !usableProjectPath(request.path)) {
    return ProjectWritebackRefusal{"invalid_path"};
  }
  if (hasControlCharacter(request.name)) return ProjectWritebackRefusal{"invalid_name"};
  return request;
}

}  // namespace

// "op" is derived from `deletedAt`, so a written request meets the agreement check in readRequest.
Json projectWritebackRequestJson(const ProjectWritebackRequest& request) {
  return Json{{"profileId", request.profileId},
              {"op", request.deletedAt ? "delete" : "upsert"},
              {"id", request.id},
              {"name", request.name},
              {"path", request.path},
              {"version", request.version},
              {"createdAt", request.createdAt.toUtc().toIso8601()},
              {"updatedAt", request.updatedAt.toUtc().toIso8601()},
              {"deletedAt", timeOrNull(request.deletedAt)},
              {"pinRank", request.pinRank ? Json(*request.pinRank) : Json(nullptr)}};
}

ProjectWritebackParse parseProjectWritebackRequest(std::string_view text) {
  // Tested before parsing, so oversized text costs no parse; exactly 65,536 bytes still pass.
  if (text.size() > kMaxProjectWritebackRequestBytes) return ProjectWritebackRefusal{"too_large"};
  try {
    return readRequest(parseJson(text));
  } catch (const std::exception&) {
    // Wrong types and bad JSON alike; what the text held stays out of the answer.
    return ProjectWritebackRefusal{"malformed"};
  }
}

std::optional<std::string> projectWritebackRequestId(std::string_view fileName) {
  constexpr std::string_view kExtension = ".json";
  // "<=" also refuses a bare ".json", which would leave an empty id.
  if (fileName.size() <= kExtension.size() || !fileName.ends_with(kExtension)) return std::nullopt;
  const std::string_view id = fileName.substr(0, fileName.size() - kExtension.size());
  if (!isUuid(id)) return std::nullopt;
  return std::string(id);
}

// The dot file and `mv` keep a half-written request from ever appearing as "<id>.json". `set -C`
// makes `cat` fail if the dot file already exists, and the subshell confines that setting. `$HOME`
// stays outside the quoted text so that the host's shell expands it. A failed write also exits 0,
// so the caller must read the printed line, not the status. The acknowledgement is looked for
// before each of the 30 one-second sleeps; after a timeout the script leaves the request file
// where it is.
std::string projectWritebackSendScript(std::string_view requestId) {
  const std::string writeError = shellQuote(kProjectWritebackWriteError);
  return "umask 077; d=\"$HOME\"/" + shellQuote(kProjectInboxDirectory) + "; f=" + shellQuote(requestId) +
         "; if ! { mkdir -p \"$d\" && [ ! -L \"$d\" ] && (set -C; cat > \"$d/.$f.tmp\") && "
         "mv -f \"$d/.$f.tmp\" \"$d/$f.json\"; }; then rm -f \"$d/.$f.tmp\"; printf '%s\\n' " +
         writeError +
         "; exit 0; fi; i=0; while [ \"$i\" -lt 30 ]; do if [ -f \"$d/$f.ack\" ]; then cat \"$d/$f.ack\"; "
         "rm -f \"$d/$f.ack\"; exit 0; fi; sleep 1; i=$((i + 1)); done; printf '%s\\n' " +
         shellQuote(kProjectWritebackTimeout);
}

}  // namespace vessa
