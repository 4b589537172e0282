/*
 * Links the tool cards of a chat to the agent sessions and Codex jobs they started, and derives
 * from that which cards still have live work. Matching goes from exact evidence, such as an id, to
 * weaker signs, such as a title, a summary or a start time, and stops at the first stage that
 * yields something. The liveness functions let linked work overrule a card's own state, and
 * resolveLiveTools gathers the live cards with a key that describes them. Nothing is stored
 * between calls; results depend on the arguments alone.
 */
#include "domain/discovery_codex/spawned_session_link.h"

#include <algorithm>
#include <chrono>

#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/discovery_codex/codex_rollout_files.h"

namespace vessa {
namespace {

using std::chrono::seconds;

// Cards and sessions are compared on this many leading characters: long
// enough to tell prompts apart, short enough to survive a cut summary.
constexpr std::size_t kHintLength = 48;
// Applies to titles, summaries and session ids alike: shorter text could turn up in a command or
// summary by chance.
constexpr std::size_t kMinimumHintLength = 8;
// Ten years, so a session without a known start ranks behind those that have a start near the
// card's time.
constexpr std::chrono::microseconds kNoStartGap = std::chrono::hours(24 * 3650);

std::string normalize(std::string_view text) {
  static const Regex runs("\\s+");
  return std::string(trimWhiteSpace(runs.replaceAll(text, " ")));
}

// White space is collapsed before the cut, so line breaks and indents do not use up the 48 units.
std::string hintPrefix(std::string_view text) { return std::string(utf16Truncate(normalize(text), kHintLength)); }

std::optional<Instant> sessionStart(const AgentSessionRef& session) {
  if (auto start = codexSessionStartFromPath(session.filePath)) return start;
  // Stands in when the path holds no start time; for a session that ran long it can lie well after
  // the real start.
  return session.updatedAt;
}

std::chrono::microseconds gap(Instant time, const AgentSessionRef& session) {
  const auto start = sessionStart(session);
  if (!start) return kNoStartGap;
  const auto difference = *start - time;
  return difference < std::chrono::microseconds::zero() ? -difference : difference;
}

// The earlier session wins a tie.
std::optional<AgentSessionRef> closestTo(std::optional<Instant> time, const std::vector<AgentSessionRef>& sessions) {
  if (sessions.empty()) return std::nullopt;
  // Without a time there is nothing to measure, and the first session in the list is taken.
  if (sessions.size() == 1 || !time) return sessions.front();
  const AgentSessionRef* best = &sessions.front();
  auto bestGap = gap(*time, *best);
  for (const auto& session : sessions) {
    const auto sessionGap = gap(*time, session);
    if (sessionGap < bestGap) {
      best = &session;
      bestGap = sessionGap;
    }
  }
  return *best;
}

// A hint of 60 units is compared by its first 48, one of 30 by its whole length. The summary must
// start with that text, so a summary shorter than it does not match.
bool summaryPrefixMatches(std::string_view hint, std::string_view summary) {
  const std::string prefix = hintPrefix(hint);
  if (utf16Length(prefix) < kMinimumHintLength) return false;
  return normalize(summary).starts_with(prefix);
}

std::vector<std::string> cardHints(const ToolCallBlock& card) {
  std::vector<std::string> hints;
  for (const auto& text : {card.inputSummary, std::optional<std::string>(card.title)}) {
    if (text && utf16Length(normalize(*text)) >= kMinimumHintLength) hints.push_back(*text);
  }
  return hints;
}

bool matchesAnyHint(const std::vector<std::string>& hints, std::string_view summary) {
  for (const auto& hint : hints) {
    if (summaryPrefixMatches(hint, summary)) return true;
  }
  return false;
}

// The task ids of the card's result summary, then of its output.
std::vector<std::string> cardTaskIds(const ToolCallBlock& card) {
  std::vector<std::string> ids;
  for (const auto* text : {&card.resultSummary, &card.output}) {
    if (!*text || (*text)->empty()) continue;
    for (auto& id : codexTaskIdsIn(**text)) ids.push_back(std::move(id));
  }
  return ids;
}

const std::vector<std::string>* agentThreads(const ToolCallBlock& card, const CodexSpawnIndex& index) {
  // A card without an agent id looks up the empty key, which parseCodexSpawnIndex does not fill
  // because its pattern asks for at least one character. The result points into the index.
  const auto found = index.threadsByAgentId.find(card.agentId.value_or(""));
  if (found == index.threadsByAgentId.end() || found->second.empty()) return nullptr;
  return &found->second;
}

const std::vector<CodexSpawnJob>* parentJobs(const CodexSpawnIndex& index, std::string_view parentSessionId) {
  const auto found = index.jobsBySessionId.find(std::string(parentSessionId));
  if (found == index.jobsBySessionId.end() || found->second.empty()) return nullptr;
  return &found->second;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

const AgentSessionRef* firstCodexSession(const std::vector<AgentSessionRef>& sessions, std::string_view id) {
  for (const auto& session : sessions) {
    if (session.agent == AgentKind::codex && session.id == id) return &session;
  }
  return nullptr;
}

// Differs from firstCodexSession when the list holds an id twice: jobs are paired with the last
// such session, task ids with the first.
const AgentSessionRef* lastCodexSession(const std::vector<AgentSessionRef>& sessions, std::string_view id) {
  const AgentSessionRef* last = nullptr;
  for (const auto& session : sessions) {
    if (session.agent == AgentKind::codex && session.id == id) last = &session;
  }
  return last;
}

struct JobSession {
  const CodexSpawnJob* job;
  const AgentSessionRef* session;
};

// Of jobs whose sessions started at the same moment, a running one is
// taken; otherwise the later in the list.
const AgentSessionRef& newestJobSession(const std::vector<JobSession>& pairs) {
  // The list must not be empty. A session with a known start beats one without, and two unknown
  // starts count as the same moment. On a tie a running job is replaced by another running one but
  // not by a finished one.
  const JobSession* best = &pairs.front();
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    const auto start = sessionStart(*pairs[i].session);
    const auto bestStart = sessionStart(*best->session);
    const bool later = start && (!bestStart || *start > *bestStart);
    const bool same = (!start && !bestStart) || (start && bestStart && start->isAtSameMomentAs(*bestStart));
    if (later || (same && (pairs[i].job->status == "running" || best->job->status != "running"))) {
      best = &pairs[i];
    }
  }
  return *best->session;
}

// The order of the tests matters: a running card is live even if its background part is marked
// done. After that, a background card is live until done, and a foreground card when its subtitle
// is async.
bool blockSelfLive(const ToolCallBlock& card) {
  if (card.status == ToolStatus::running) return true;
  if (card.backgroundDone) return false;
  if (!card.isBackground) return card.subtitle == "async";
  return true;
}

// Work that carries just a task id does not count, so the card's own state decides.
bool hasWork(const std::optional<SpawnedWork>& work) { return work && (work->session || work->status); }

}  // namespace

bool SpawnedWork::live() const {
  // A known status overrules the session: a job with the status completed is not live even while
  // its session seems to be working.
  if (status) return *status == "running";
  return session && (session->backgroundLive || session->activityState == SessionActivityState::working);
}

std::vector<std::string> codexTaskIdsIn(std::string_view text) {
  // Finds ids inside longer text, where isCodexTaskId wants the whole text to be one. The checks
  // on both sides reject parts of longer words: "see task-ab-c1." gives task-ab-c1, but
  // mytask-ab-c1 and task-ab-c1_old give nothing. Repeated ids are kept.
  static const Regex taskId(R"((?<![\w-])task-[a-z0-9]+(?:-[a-z0-9]+)+(?![\w-]))");
  std::vector<std::string> ids;
  for (const auto& match : taskId.findAll(text)) ids.emplace_back(match.text());
  return ids;
}

// Looks at sessions of the agent that the command starts, in three stages: a session id within the
// command, then a title within the command, then a start close to the card's time. Several hits by
// title or time are settled by closestTo.
std::optional<AgentSessionRef> matchSpawnedSession(const ToolCallBlock& card,
                                                   const std::vector<AgentSessionRef>& spawnedSessions) {
  const auto agent = spawnCommandAgent(card.command);
  if (!agent || spawnedSessions.empty()) return std::nullopt;
  std::vector<AgentSessionRef> candidates;
  for (const auto& session : spawnedSessions) {
    if (session.agent == *agent) candidates.push_back(session);
  }
  if (candidates.empty()) return std::nullopt;
  // Relies on spawnCommandAgent giving no agent for a card without a command.
  const std::string& command = *card.command;
  for (const auto& session : candidates) {
    if (utf16Length(session.id) >= kMinimumHintLength && command.find(session.id) != std::string::npos) {
      return session;
    }
  }
  const std::string normalizedCommand = normalize(command);
  std::vector<AgentSessionRef> titled;
  for (const auto& session : candidates) {
    const std::string title = hintPrefix(session.title.value_or(""));
    if (utf16Length(title) >= kMinimumHintLength && normalizedCommand.find(title) != std::string::npos) {
      titled.push_back(session);
    }
  }
  if (auto byTitle = closestTo(card.createdAt, titled)) return byTitle;
  if (!card.createdAt) return std::nullopt;
  std::vector<AgentSessionRef> nearby;
  for (const auto& session : candidates) {
    const auto start = sessionStart(session);
    // A card made at 12:00 accepts starts from 11:58 to 12:10, both included. The allowance before
    // the card covers a session that seems to start earlier than it.
    if (start && *start >= *card.createdAt - seconds(120) && *start <= *card.createdAt + seconds(600)) {
      nearby.push_back(session);
    }
  }
  return closestTo(card.createdAt, nearby);
}

bool isCodexSubagentCard(const ToolCallBlock& card) {
  if (card.kind != ToolKind::subagent) return false;
  const std::string type = lowerCaseAscii(trimWhiteSpace(card.agentType.value_or("")));
  return type == "codex" || type.starts_with("codex:");
}

// The stages are the card's agent id as a session id, the threads the index holds for that
// sub-agent, and the task ids in the card's texts. A stage whose threads are not among the given
// sessions falls through to the next. The last stage, a guess from the parent session's jobs, is
// kept to Codex cards, since other sub-agents of the same parent would be linked to jobs that are
// not theirs.
std::optional<AgentSessionRef> matchSpawnedTaskForSubagent(const ToolCallBlock& card, const CodexSpawnIndex& index,
                                                           std::string_view parentSessionId,
                                                           const std::vector<AgentSessionRef>& spawnedSessions) {
  if (card.kind != ToolKind::subagent || spawnedSessions.empty()) return std::nullopt;
  if (card.agentId && !card.agentId->empty()) {
    for (const auto& session : spawnedSessions) {
      if (session.id == *card.agentId) return session;
    }
  }
  if (const auto* threads = agentThreads(card, index)) {
    std::vector<AgentSessionRef> sessions;
    for (const auto& session : spawnedSessions) {
      if (session.agent == AgentKind::codex && contains(*threads, session.id)) sessions.push_back(session);
    }
    if (!sessions.empty()) return closestTo(card.createdAt, sessions);
  }
  if (!index.threadByTaskId.empty()) {
    for (const auto& taskId : cardTaskIds(card)) {
      const auto thread = index.threadByTaskId.find(taskId);
      if (thread == index.threadByTaskId.end()) continue;
      if (const auto* session = firstCodexSession(spawnedSessions, thread->second)) return *session;
    }
  }
  if (!isCodexSubagentCard(card)) return std::nullopt;
  const auto* jobs = parentJobs(index, parentSessionId);
  if (jobs == nullptr) return std::nullopt;
  std::vector<JobSession> pairs;
  // Two jobs on one thread give two pairs with the same session, so the summary of either can
  // match the card.
  for (const auto& job : *jobs) {
    if (const auto* session = lastCodexSession(spawnedSessions, job.threadId)) pairs.push_back({&job, session});
  }
  if (pairs.empty()) return std::nullopt;
  if (pairs.size() == 1) return *pairs.front().session;
  const auto hints = cardHints(card);
  std::vector<JobSession> hinted;
  for (const auto& pair : pairs) {
    if (matchesAnyHint(hints, pair.job->summary)) hinted.push_back(pair);
  }
  // Hints narrow the choice but do not veto it: with no match, the pairs compete on start time.
  const auto& choice = hinted.empty() ? pairs : hinted;
  if (choice.size() == 1) return *choice.front().session;
  return newestJobSession(choice);
}

// Follows the stages of matchSpawnedTaskForSubagent but needs no sessions, so it can find a job
// whose session has not been discovered. It returns jobs of the given parent and gives up at once
// when there are none.
std::optional<CodexSpawnJob> matchCodexJobForSubagent(const ToolCallBlock& card, const CodexSpawnIndex& index,
                                                      std::string_view parentSessionId) {
  if (card.kind != ToolKind::subagent) return std::nullopt;
  const auto* jobs = parentJobs(index, parentSessionId);
  if (jobs == nullptr) return std::nullopt;
  if (const auto* threads = agentThreads(card, index)) {
    for (const auto& job : *jobs) {
      if (contains(*threads, job.threadId)) return job;
    }
  }
  for (const auto& taskId : cardTaskIds(card)) {
    for (const auto& job : *jobs) {
      if (job.taskId == taskId) return job;
    }
    // The index maps task ids across parents, so a job here is accepted by its thread even when
    // its own task id differs.
    if (const auto thread = index.threadByTaskId.find(taskId); thread != index.threadByTaskId.end()) {
      for (const auto& job : *jobs) {
        if (job.threadId == thread->second) return job;
      }
    }
  }
  if (!isCodexSubagentCard(card)) return std::nullopt;
  if (jobs->size() == 1) return jobs->front();
  const auto hints = cardHints(card);
  std::vector<const CodexSpawnJob*> choice;
  for (const auto& job : *jobs) {
    if (matchesAnyHint(hints, job.summary)) choice.push_back(&job);
  }
  if (choice.empty()) {
    for (const auto& job : *jobs) choice.push_back(&job);
  }
  if (choice.size() == 1) return *choice.front();
  // Jobs carry no start time to compare, so a running one is preferred, and otherwise the first in
  // the list is taken.
  for (const auto* job : choice) {
    if (job->status == "running") return *job;
  }
  return *choice.front();
}

// Linked work replaces the card's state instead of adding to it: a card still shown as running is
// not live once its job has ended.
bool agentDispatchLive(const ToolCallBlock& card, const std::optional<SpawnedWork>& work) {
  if (!hasWork(work)) return blockSelfLive(card);
  return work->live();
}

bool hasLiveWork(const ChatBlocks& blocks, const SpawnedWorkLookup& lookup) {
  for (const auto& block : blocks) {
    const auto* card = block->as<ToolCallBlock>();
    if (card == nullptr) continue;
    // Unlike in agentDispatchLive, a running card counts here before the lookup is asked. For
    // other cards the looked-up work decides, and their background flags play no part.
    if (card->status == ToolStatus::running) return true;
    if (!lookup || !(card->isAgentDispatch() || card->kind == ToolKind::subagent)) continue;
    if (const auto work = lookup(*card); hasWork(work) && work->live()) return true;
  }
  return false;
}

// The key lists live cards in block order with what they are linked to: s:c1:t9;b:c2; is sub-agent
// card c1 on target t9 followed by background tool c2. It changes when a card appears, ends or
// gets another target. Cards that started an agent by command are matched against the sessions
// here, sub-agent cards through the lookup.
LiveToolsProjection resolveLiveTools(const ChatBlocks& blocks, const std::vector<AgentSessionRef>& spawnedSessions,
                                     const SpawnedWorkLookup& lookup) {
  LiveToolsProjection projection;
  for (const auto& block : blocks) {
    const auto* card = block->as<ToolCallBlock>();
    if (card == nullptr) continue;
    // Shares ownership with the block, and the cast holds because the type was tested above.
    // Moving this pointer into a list leaves the raw one usable, as the block stays in place.
    auto cardPointer = std::static_pointer_cast<const ToolCallBlock>(block);
    if (card->isAgentDispatch()) {
      const auto session = spawnedSessions.empty() ? std::nullopt : matchSpawnedSession(*card, spawnedSessions);
      const auto work = session ? std::optional(SpawnedWork::of(*session)) : std::nullopt;
      if (!agentDispatchLive(*card, work)) continue;
      projection.linked = projection.linked || session.has_value();
      projection.agentTools.push_back(std::move(cardPointer));
      projection.key += "a:" + card->id + ":" + (session ? session->id : "") + ";";
    } else if (card->kind == ToolKind::subagent) {
      const auto work = lookup ? lookup(*card) : std::nullopt;
      if (!agentDispatchLive(*card, work)) continue;
      projection.linked = projection.linked || hasWork(work);
      projection.agentTools.push_back(std::move(cardPointer));
      // The session id is preferred and the task id fills in, so the key changes when a job known
      // by its task id gains a session.
      const std::string target = !work ? "" : work->session ? work->session->id : work->taskId.value_or("");
      projection.key += "s:" + card->id + ":" + target + ";";
    } else if (card->isBackground && !card->backgroundDone) {
      projection.backgroundTools.push_back(std::move(cardPointer));
      projection.key += "b:" + card->id + ";";
    }
  }
  return projection;
}

}  // namespace vessa
