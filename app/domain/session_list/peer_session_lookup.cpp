/*
 * Normalises project paths and matches them to a host's projects, reads the session file of a
 * Claude process, and finds the peer session a shell tool call typed into. For the last, targetOf
 * first looks in a memo keyed by block address; on a miss, resolve filters the command text,
 * parses its tmux targets and maps them to sessions. The memo is changed from const methods and
 * holds weak references, so it keeps no block alive.
 */
#include "domain/session_list/peer_session_lookup.h"

#include <algorithm>
#include <utility>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/text/text_trim.h"
#include "domain/session_catalog/session_reactive_projection.h"

namespace vessa {
namespace {

bool sameSessions(const std::vector<AgentSessionRef>& a, const std::vector<AgentSessionRef>& b) {
  // The form with both end iterators also compares lengths. Order counts: the same sessions in
  // another order are unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameAgentSessionRefContent);
}

bool sameRouting(const std::map<std::string, AgentSessionRef>& a, const std::map<std::string, AgentSessionRef>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& left, const auto& right) {
    return left.first == right.first && sameAgentSessionRefContent(left.second, right.second);
  });
}

// Cheap text tests first, so most shell calls never reach the tmux parser.
bool mayTypeIntoTmux(const ToolCallBlock& call) {
  if (call.kind != ToolKind::shell || !call.command) return false;
  const std::string_view command = *call.command;
  // A plain substring test that may let too much through, since "--tail" also contains "-t". That
  // costs a parse; a wrong false here would lose a peer link.
  if (command.find("-t") == std::string_view::npos) return false;
  return command.find("send-keys") != std::string_view::npos || command.find("paste-buffer") != std::string_view::npos;
}

}  // namespace

std::string normalizeProjectPath(std::string_view path) {
  // "/srv/app//" becomes "/srv/app" and "//" becomes "/"; the size test keeps the last character,
  // so the root does not turn into an empty path.
  std::string_view normalized = trimWhiteSpace(path);
  while (normalized.size() > 1 && normalized.back() == '/') normalized.remove_suffix(1);
  return std::string(normalized);
}

std::optional<ProjectConfig> projectForPath(std::span<const ProjectConfig> projects, std::string_view hostId,
                                            const std::optional<std::string>& path) {
  // Tested before normalising, else a blank path would equal a project whose own path is blank.
  if (!path || isBlank(*path)) return std::nullopt;
  const std::string wanted = normalizeProjectPath(*path);
  for (const ProjectConfig& project : projects) {
    if (project.hostId == hostId && normalizeProjectPath(project.path) == wanted) return project;
  }
  return std::nullopt;
}

std::optional<std::string> claudeSessionFileCommand(std::int64_t pid) {
  if (pid <= 0) return std::nullopt;
  // For pid 42 this reads ~/.claude/sessions/42.json. The tilde is left unquoted so that the shell
  // expands it.
  return "cat ~/.claude/sessions/" + std::to_string(pid) + ".json 2>/dev/null";
}

std::optional<ClaudeSessionFile> parseClaudeSessionFile(std::string_view output) {
  Json file;
  try {
    file = parseJson(output);
  } catch (const FormatError&) {
    // A missing or unreadable file prints nothing, which is no JSON either.
    return std::nullopt;
  }
  if (!file.is_object()) return std::nullopt;
  const auto sessionId = file.find("sessionId");
  if (sessionId == file.end() || !sessionId->is_string()) return std::nullopt;
  // The view points into `file`, so the id is copied out before `file` goes away.
  const std::string_view id = trimWhiteSpace(sessionId->get_ref<const std::string&>());
  if (id.empty()) return std::nullopt;
  ClaudeSessionFile parsed{.sessionId = std::string(id)};
  // A "cwd" of another type is dropped without losing the session id. Unlike the id, it is not
  // trimmed.
  if (const auto cwd = file.find("cwd"); cwd != file.end() && cwd->is_string()) parsed.cwd = cwd->get<std::string>();
  return parsed;
}

PeerSendLookup::PeerSendLookup(std::vector<AgentSessionRef> hostSessions,
                               std::map<std::string, AgentSessionRef> sessionsByTmuxName, AgentKind ownAgent,
                               std::string ownId, std::string ownTmuxName)
    : hostSessions_(std::move(hostSessions)),
      sessionsByTmuxName_(std::move(sessionsByTmuxName)),
      ownAgent_(ownAgent),
      ownId_(std::move(ownId)),
      ownTmuxName_(std::move(ownTmuxName)) {}

std::optional<PeerSendTarget> PeerSendLookup::targetOf(const ChatBlockPtr& block) const {
  const auto* call = block ? block->as<ToolCallBlock>() : nullptr;
  if (call == nullptr) return std::nullopt;
  // A block freed and another made at its address is a new block.
  if (const auto found = answers_.find(block.get()); found != answers_.end()) {
    // For an ended block lock() gives null, which cannot equal the non-null `block`, so the stale
    // entry is passed over and then overwritten below.
    if (found->second.block.lock() == block) return found->second.target;
  }
  auto target = resolve(*call);
  if (answers_.size() >= pruneAt_) forgetEndedBlocks();
  // An answer of none is stored too, so a call without a peer is not parsed again.
  answers_.insert_or_assign(block.get(), Answer{block, target});
  return target;
}

std::optional<PeerSendTarget> PeerSendLookup::resolve(const ToolCallBlock& call) const {
  if (!mayTypeIntoTmux(call)) return std::nullopt;
  // The first target that resolves to another session wins; later ones in the same command are not
  // reported.
  for (const PeerSendTargetRef& target : peerSendTargets(*call.command, ownTmuxName_)) {
    auto session = resolvePeerSendTarget(target.tmuxName, sessionsByTmuxName_, hostSessions_);
    // Both id and agent must match to count as the chat's own session, so an equal id under
    // another agent is still a peer.
    if (!session || (session->id == ownId_ && session->agent == ownAgent_)) continue;
    return PeerSendTarget{target.tmuxName, std::move(*session)};
  }
  return std::nullopt;
}

void PeerSendLookup::forgetEndedBlocks() const {
  // Erasing first makes the new limit count live blocks: 50 left give a limit of 100, while 10
  // left give the minimum of 64.
  std::erase_if(answers_, [](const auto& entry) { return entry.second.block.expired(); });
  // Grows with the live blocks, so a long chat is not swept on every call.
  pruneAt_ = std::max<std::size_t>(64, answers_.size() * 2);
}

bool PeerSendLookup::operator==(const PeerSendLookup& other) const {
  // The memo and its limit are left out, since they follow from the inputs compared here.
  return ownAgent_ == other.ownAgent_ && ownId_ == other.ownId_ && ownTmuxName_ == other.ownTmuxName_ &&
         sameSessions(hostSessions_, other.hostSessions_) && sameRouting(sessionsByTmuxName_, other.sessionsByTmuxName_);
}

}  // namespace vessa
