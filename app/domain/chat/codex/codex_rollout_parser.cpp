/*
 * Turns the JSON lines of a Codex rollout into chat blocks and session facts such as model,
 * directory and policies. parseCodexRolloutSegment seeds a RolloutParser from the carry of an
 * earlier segment, runs parse, then assemble and outgoingCarry, which read the state parse left
 * behind. parse first looks for prompt events, then decodes line by line, drops rows whose id was
 * already seen and passes the rest to handleRow, which picks a handler by row type and payload
 * type. The handlers share the growing block list, and several remember positions in it to amend a
 * block later, so rows must be handled in file order. Tool outputs still waiting after the last
 * row are applied once more before the result is built.
 */
#include "domain/chat/codex/codex_rollout_parser.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <exception>
#include <tuple>

#include "core/text/text_search.h"
#include "core/text/text_trim.h"
#include "domain/chat/codex/codex_rollout_parser_state.h"
#include "domain/chat/parsing/entry_timestamp.h"
#include "domain/chat/parsing/segment_join.h"

namespace vessa {

namespace codex_parser {

using namespace transcript_json;

namespace {

// Texts the CLI injects as user messages; they are context, not prompts.
constexpr std::array<std::string_view, 6> kInjectedContextPrefixes = {
    "# AGENTS.md", "<environment_context>", "<user_instructions>",
    "<permissions", "<codex_internal_context", "<recommended_plugins>"};

// The match is case-sensitive and anchored at the first byte, so a prompt that merely mentions one
// of these tags further in still counts as a prompt.
bool isInjectedContext(std::string_view text) {
  for (const auto prefix : kInjectedContextPrefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

std::optional<std::string_view> nonEmptyRaw(const Object& object, std::string_view key) {
  const auto text = rawString(object, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// An empty string counts as absent. Callers that assign only on a value thereby keep the earlier
// session fact when a later row carries an empty one.
std::optional<std::string> nonEmptyString(const Object& object, std::string_view key) {
  auto text = payloadString(object, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<Instant> rowTimestamp(std::optional<std::string_view> text) {
  return text ? localEntryTimestamp(*text) : std::nullopt;
}

// Returns the first 8 bytes of the line's SHA-256 as 16 lowercase hex digits. The result becomes
// part of block ids, so another length or algorithm would change the ids of rows already shown. If
// the fetch or the digest call fails, the one-shot function computes the same hash.
std::string digestPrefix(std::string_view line) {
  // OpenSSL's digest uses the CPU's SHA extensions; rows can be megabytes.
  // The algorithm is fetched once: its one-shot form looks it up (under a
  // lock) on every call. A fetched algorithm may be used from any thread.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  if (sha256 == nullptr || EVP_Digest(line.data(), line.size(), digest.data(), nullptr, sha256, nullptr) != 1) {
    SHA256(reinterpret_cast<const unsigned char*>(line.data()), line.size(), digest.data());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(16);
  for (std::size_t i = 0; i < 8; ++i) {
    // High half first, as hex is usually written: byte 0x3F becomes "3f".
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

std::string joinParagraphs(const std::vector<std::string>& parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += "\n\n";
    joined += parts[i];
  }
  return joined;
}

// The "output_text" parts of an assistant message's content.
std::string joinContentTexts(const std::optional<Element>& content) {
  const auto list = content ? asArray(*content) : std::nullopt;
  if (!list) return "";
  // Each part goes into the joined text straight from the line.
  std::string joined;
  bool first = true;
  for (const Element element : *list) {
    const auto item = asObject(element);
    // Parts of other types add nothing, nor do empty texts, so no stray blank lines arise between
    // the joined parts.
    if (!item || rawString(*item, "type") != "output_text") continue;
    std::string storage;
    const auto text = payloadView(*item, "text", storage);
    if (!text || text->empty()) continue;
    if (!first) joined += "\n\n";
    first = false;
    joined += *text;
  }
  return truncateChatTextPayload(std::move(joined));
}

// Keeps the list's order but skips elements that yield no string, so the result can be shorter
// than the list. A missing list gives an empty vector.
std::vector<std::string> stringsOf(const Object& payload, std::string_view key) {
  std::vector<std::string> out;
  const auto list = arrayMember(payload, key);
  if (!list) return out;
  for (const Element element : *list) {
    if (auto text = payloadString(element)) out.push_back(std::move(*text));
  }
  return out;
}

std::optional<std::string_view> nonEmptyRaw(const std::optional<Element>& value) {
  const auto text = value ? rawString(*value) : std::nullopt;
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// A line the parser takes, read by the names every row is read by.
struct DecodedRow {
  // The string views own no text. A row is therefore handled before the next line is decoded, and
  // whatever must last longer is copied into a std::string.
  std::string_view type;
  Object payload;
  std::optional<std::string_view> timestamp;
  std::string_view payloadType;
  PayloadIds ids;
};

// Filled in place: done for every line, a row returned as an optional
// value cost as much as reading it.
bool acceptedRow(const Element& value, DecodedRow& row) {
  Object line;
  // simdjson reports a wrong type as an error code here, so a line that is valid JSON but no
  // object is refused without an exception.
  if (value.get_object().get(line) != simdjson::SUCCESS) return false;
  static constexpr std::array<std::string_view, 3> kLineKeys = {"type", "payload", "timestamp"};
  const auto [typeValue, payloadValue, timestampValue] = membersNamed(line, kLineKeys);
  // The type is written before the payload is checked, so after a false return the row may be half
  // filled and must not be read.
  if (!typeValue || typeValue->get_string().get(row.type) != simdjson::SUCCESS) return false;
  if (!payloadValue || payloadValue->get_object().get(row.payload) != simdjson::SUCCESS) return false;
  // Assigned even when the line has no timestamp: parse reuses one DecodedRow, and the stamp of
  // the row before would otherwise stay in it.
  row.timestamp = timestampValue ? rawString(*timestampValue) : std::nullopt;
  static constexpr std::array<std::string_view, 3> kPayloadKeys = {"type", "id", "call_id"};
  const auto [kindValue, idValue, callIdValue] = membersNamed(row.payload, kPayloadKeys);
  row.payloadType = kindValue ? rawString(*kindValue).value_or("") : std::string_view();
  row.ids = {nonEmptyRaw(idValue), nonEmptyRaw(callIdValue)};
  return true;
}

// Rows repeated across segments share this id; only items and events with
// an id of their own have one. Written into `id`, which is reused from row
// to row.
bool stableRowId(const DecodedRow& row, std::string& id) {
  if (!textIs(row.type, "response_item") && !textIs(row.type, "event_msg")) return false;
  if (row.payloadType.empty()) return false;
  // An id of the payload's own wins over its call_id. The key name goes into the result too, so
  // equal values under the two keys stay distinct.
  const std::string_view key = row.ids.id ? "id" : "call_id";
  const auto value = row.ids.id ? row.ids.id : row.ids.callId;
  if (!value) return false;
  // A function_call with call_id "c1" becomes "response_item/function_call/call_id:c1". The
  // payload type has to be in it: a call and its output share the call_id, and without the type
  // the output would be dropped as a repeat.
  id.assign(row.type);
  id += '/';
  id += row.payloadType;
  id += '/';
  id += key;
  id += ':';
  id += *value;
  return true;
}

// Lines split at "\n" only; a "\r" before it is trimmed with the white space.
template <class OnLine>
void forEachRolloutLine(std::string_view text, OnLine&& onLine) {
  // The index counts every line, blank ones included. "a\nb\n" gives (0, "a"), (1, "b") and (2,
  // ""): a final line feed leaves one empty line, which is why the loop also runs with start equal
  // to the size.
  std::size_t index = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const void* found = std::memchr(text.data() + start, '\n', text.size() - start);
    const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
    onLine(index++, text.substr(start, end - start));
    if (!found) return;
    start = end + 1;
  }
}

}  // namespace

// --- Pending outputs -------------------------------------------------------

void PendingOutputs::set(std::string_view callId, std::string text) {
  // A second output for the same call replaces the text but keeps the slot, and with it the place
  // in the order of arrival.
  if (const auto found = indexByCallId_.find(callId); found != indexByCallId_.end()) {
    entries_[found->second]->second = std::move(text);
    return;
  }
  // The size is read before the slot is added, so it is the index the new entry will have;
  // swapping the two statements would store one too many.
  indexByCallId_.emplace(std::string(callId), entries_.size());
  entries_.emplace_back(std::in_place, std::string(callId), std::move(text));
}

void PendingOutputs::erase(std::string_view callId) {
  // Outputs mostly meet their call at once: nothing waits to be erased.
  if (indexByCallId_.empty()) return;
  const auto found = indexByCallId_.find(callId);
  if (found == indexByCallId_.end()) return;
  // The slot is emptied, not removed, because the map holds positions and removing it would shift
  // all later ones. If the same call id is set again, it gets a new slot at the end.
  entries_[found->second].reset();
  indexByCallId_.erase(found);
}

// The pointer leads into the stored entry, so use it only until the next set or erase. Null means
// that no output waits for this call.
const std::string* PendingOutputs::find(std::string_view callId) const {
  const auto found = indexByCallId_.find(callId);
  return found == indexByCallId_.end() ? nullptr : &entries_[found->second]->second;
}

// Copies the waiting outputs in order of arrival, passing over emptied slots. The map's size is
// the exact number of filled slots, as set and erase keep the two in step.
std::vector<std::pair<std::string, std::string>> PendingOutputs::snapshot() const {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(indexByCallId_.size());
  for (const auto& entry : entries_) {
    if (entry) out.push_back(*entry);
  }
  return out;
}

// --- Frame -----------------------------------------------------------------

RolloutParser::RolloutParser(bool truncatedHead, std::string_view blockIdPrefix, std::optional<Instant> sessionStart,
                             const std::optional<CodexParserCarry>& carry)
    : truncatedHead(truncatedHead), blockIdPrefix(blockIdPrefix), sessionStart(sessionStart) {
  if (!carry) return;
  for (const auto& [callId, text] : carry->pendingOutputs) pendingOutputs.set(callId, text);
  // The received ids are kept as a list beside the lookup table, because outgoingCarry needs them
  // apart from the ids first seen in this segment.
  carriedRowIds = carry->recentRowIds;
  seenRowIds.reserve(carriedRowIds.size());
  for (const auto& id : carriedRowIds) seenRowIds.insert(id);
}

void RolloutParser::parse(std::string_view text) {
  // Room for a row id per few kilobytes, as recorded rollouts have, so the
  // table seldom grows (each growth hashes every id again).
  seenRowIds.reserve(text.size() / 4096);
  // Likewise a call per several kilobytes: outputs run long.
  toolIndexByCallId.reserve(text.size() / 8192);
  LineDecoder decoder;
  std::string rowId;
  const char* textEnd = text.data() + text.size();
  const auto decode = [&](std::string_view line) -> std::optional<Element> {
    // simdjson may read beyond the end of its input, so the decoder is told how many bytes follow
    // the line's start within the text. This requires that each line passed in is a view into
    // `text`, never a copy.
    return decoder.decode(line, static_cast<std::size_t>(textEnd - line.data()));
  };

  // Whether prompts come as events is settled before the first row is
  // handled, so an item ahead of its event is not shown as well. Only lines
  // that can hold such an event are decoded twice, and the search stops at
  // the first (usually a few lines in).
  for (std::size_t at = findText(text, "user_message"); at != std::string_view::npos && !hasUserMessageEvents;) {
    // From the hit the search widens to the whole line around it. The first line has no line feed
    // before it and the last may have none after it, hence the two special cases.
    const std::size_t feed = text.rfind('\n', at);
    const std::size_t start = feed == std::string_view::npos ? 0 : feed + 1;
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view content = trimWhiteSpace(text.substr(start, end - start));
    const auto value = content.empty() ? std::nullopt : decode(content);
    DecodedRow row;
    // The words may also occur inside some other row, such as a tool output, so the line is
    // decoded and must really be an event of this kind.
    if (value && acceptedRow(*value, row) && row.type == "event_msg" && row.payloadType == "user_message") {
      // A repeat of a row the carry already holds is skipped, so it decides nothing.
      hasUserMessageEvents = !stableRowId(row, rowId) || !seenRowIds.contains(rowId);
    }
    // Going on from the end of the line means that several hits in one line cost one decode.
    at = end >= text.size() ? std::string_view::npos : findText(text, "user_message", end);
  }

  DecodedRow accepted;
  forEachRolloutLine(text, [&](std::size_t index, std::string_view line) {
    const std::string_view content = trimWhiteSpace(line);
    if (content.empty()) return;
    const auto value = decode(content);
    if (!value || !acceptedRow(*value, accepted)) return;
    const bool hasRowId = stableRowId(accepted, rowId);
    // The hash is computed once and serves both the prefetch and the insert below.
    const std::uint64_t rowIdHash = hasRowId ? SeenIds::hashOf(rowId) : 0;
    if (hasRowId) seenRowIds.prefetch(rowIdHash);
    // Read while the id's slot is fetched; kept only for a new row.
    Row row;
    row.index = index;
    row.type = accepted.type;
    row.payload = accepted.payload;
    row.payloadType = accepted.payloadType;
    row.ids = accepted.ids;
    row.line = content;
    row.timestamp = rowTimestamp(accepted.timestamp);
    if (hasRowId) {
      // The id is recorded before the row is handled. A row whose handler throws therefore counts
      // as seen, and its repeat, here or in a segment fed by the carry, is skipped.
      const auto stored = seenRowIds.insert(rowId, rowIdHash);
      if (!stored) return;
      newRowIds.push_back(*stored);
    }
    // Stays open until a new row with a readable timestamp comes, so leading rows without one do
    // not settle it. Rows that no handler takes count as well.
    if (!firstTimestamp) firstTimestamp = row.timestamp;
    try {
      handleRow(row);
    } catch (const std::exception&) {
      // A row of unexpected shape (a citation whose rollout ids are not a
      // list, a time out of range) loses only the rest of its handling;
      // what it already added stays, as for any other parse of that row.
    }
  });

  // Outputs left without a call get a last try once all calls are known. The loop runs over a
  // copy, so applying one may change the store.
  for (const auto& [callId, output] : pendingOutputs.snapshot()) applyToolCallOutput(callId, output);
}

void RolloutParser::handleRow(const Row& row) {
  // Runs ahead of the dispatch and for each row that reaches this point, including types that have
  // no branch below.
  captureTurnActivity(row);
  const std::string_view type = row.type;
  const std::string_view kind = row.payloadType;
  const Object& payload = row.payload;
  if (textIs(type, "session_meta")) {
    handleSessionMeta(row);
  } else if (textIs(type, "turn_context")) {
    handleTurnContext(row);
  } else if (textIs(type, "compacted")) {
    addCompactDivider(row, integerPart(payload, "window_number"), true);
  } else if (textIs(type, "response_item")) {
    if (textIs(kind, "message")) {
      // Messages of any role other than these two show nothing. A missing role becomes an empty
      // string and falls through in the same way.
      const std::string_view role = rawString(payload, "role").value_or("");
      if (textIs(role, "assistant")) {
        handleAssistantMessage(row, joinContentTexts(member(payload, "content")));
      } else if (textIs(role, "user")) {
        handleMessageItem(row);
      }
    } else if (textIs(kind, "reasoning")) {
      handleReasoningItem(row);
    } else if (textIs(kind, "function_call")) {
      handleFunctionCall(row);
    } else if (textIs(kind, "function_call_output") || textIs(kind, "custom_tool_call_output")) {
      handleToolCallOutput(payload);
    } else if (textIs(kind, "custom_tool_call")) {
      handleCustomToolCall(row);
    } else if (textIs(kind, "web_search_call")) {
      // The web_search_end event goes to this same handler, and image generation likewise has an
      // item and an event form with one handler. A change to either handler has to hold for both
      // payloads.
      handleWebSearchCall(row);
    } else if (textIs(kind, "tool_search_call")) {
      handleToolSearchCall(row);
    } else if (textIs(kind, "tool_search_output")) {
      handleToolSearchOutput(payload);
    } else if (textIs(kind, "image_generation_call")) {
      handleImageGeneration(row);
    }
  } else if (textIs(type, "event_msg")) {
    if (textIs(kind, "user_message")) {
      handleUserMessageEvent(row);
    } else if (textIs(kind, "agent_message")) {
      if (auto message = payloadString(payload, "message")) handleAssistantMessage(row, std::move(*message));
    } else if (textIs(kind, "thread_goal_updated")) {
      handleThreadGoalUpdated(row);
    } else if (textIs(kind, "thread_settings_applied")) {
      handleThreadSettingsApplied(row);
    } else if (textIs(kind, "web_search_end")) {
      handleWebSearchCall(row);
    } else if (textIs(kind, "image_generation_end")) {
      handleImageGeneration(row);
    } else if (textIs(kind, "collab_agent_spawn_end")) {
      handleCollabAgentSpawnEnd(payload);
    } else if (textIs(kind, "collab_close_end")) {
      handleCollabCloseEnd(payload);
    } else if (textIs(kind, "patch_apply_end")) {
      handlePatchApplyEnd(payload);
    } else if (textIs(kind, "mcp_tool_call_end")) {
      handleMcpToolCallEnd(payload);
    } else if (textIs(kind, "exec_command_end")) {
      handleExecCommandEnd(payload);
    } else if (textIs(kind, "sub_agent_activity")) {
      handleSubAgentActivity(payload);
    } else if (textIs(kind, "token_count")) {
      handleTokenCount(payload);
    } else if (textIs(kind, "task_complete")) {
      handleTaskComplete(row);
    } else if (textIs(kind, "turn_aborted")) {
      handleTurnAborted(row);
    } else if (textIs(kind, "context_compacted")) {
      addCompactDivider(row, integerPart(payload, "window_number"), false);
    } else if (textIs(kind, "thread_name_updated")) {
      if (auto name = nonEmptyString(payload, "thread_name")) title = std::move(name);
    } else if (textIs(kind, "thread_rolled_back")) {
      handleThreadRolledBack(row);
    } else if (textIs(kind, "error")) {
      handleError(row);
    } else if (textIs(kind, "agent_reasoning")) {
      handleAgentReasoning(row);
    } else if (textIs(kind, "task_started")) {
      handleTaskStarted(row);
    }
  }
}

// Ids written in the row come first. Without them and without a timestamp the id rests on the
// line's position: prefix "s2", index 7 and kind "error" give "s2~7-error". Positions start at 0
// in each segment, so callers need distinct prefixes to keep such ids apart.
std::string RolloutParser::blockId(const Row& row, std::string_view kind) const {
  if (row.ids.id) return std::string(*row.ids.id);
  if (row.ids.callId) return std::string(*row.ids.callId);
  if (!row.timestamp) return blockIdPrefix + "~" + std::to_string(row.index) + "-" + std::string(kind);
  // This form does not depend on position, so the same line gets the same id in whichever segment
  // it is read. A stamp 1.5 seconds after the epoch gives "error@1500000-" plus the digest, which
  // separates different rows of one kind and moment.
  return std::string(kind) + "@" + std::to_string(row.timestamp->microsecondsSinceEpoch()) + "-" +
         digestPrefix(row.line);
}

// --- Session facts ---------------------------------------------------------

void RolloutParser::handleSessionMeta(const Row& row) {
  // session_id is a fallback, read only when "id" has no value. Each fact below is overwritten
  // only by a non-empty one, so a later, sparser row erases nothing.
  const auto id = hasValue(row.payload, "id") ? member(row.payload, "id") : member(row.payload, "session_id");
  if (const auto text = id ? rawString(*id) : std::nullopt; text && !text->empty()) sessionId = std::string(*text);
  if (auto directory = nonEmptyString(row.payload, "cwd")) cwd = std::move(directory);
  if (const auto git = objectMember(row.payload, "git")) {
    if (auto branch = nonEmptyString(*git, "branch")) gitBranch = std::move(branch);
  }
}

void RolloutParser::handleTurnContext(const Row& row) {
  const Object& payload = row.payload;
  // Moves with each turn context, even one that names no policy, since the row confirms the
  // settings in force at that time.
  permissionAt = row.timestamp;
  auto name = nonEmptyString(payload, "model");
  const bool modelSet = name.has_value();
  if (name) {
    model = std::move(name);
    modelAt = row.timestamp;
  }
  // Three cases: a non-empty effort sets the level; one that is present but empty clears it; an
  // absent one clears it only if the row names a model, because the old level belonged to the
  // earlier choice. With neither key the level and its time stay.
  if (member(payload, "effort")) {
    thinkingLevel = nonEmptyString(payload, "effort");
    thinkingLevelAt = row.timestamp;
  } else if (modelSet) {
    thinkingLevel.reset();
    thinkingLevelAt = row.timestamp;
  }
  if (const auto sandbox = objectMember(payload, "sandbox_policy")) {
    if (auto type = nonEmptyString(*sandbox, "type")) sandboxPolicy = std::move(type);
  }
  if (auto policy = nonEmptyString(payload, "approval_policy")) approvalPolicy = std::move(policy);
}

void RolloutParser::handleThreadSettingsApplied(const Row& row) {
  const auto settings = objectMember(row.payload, "thread_settings");
  if (!settings) return;
  if (auto name = nonEmptyString(*settings, "model")) {
    model = std::move(name);
    modelAt = row.timestamp;
  }
  // Here an absent effort leaves the level alone even when the model changes, unlike in
  // handleTurnContext.
  if (auto effort = nonEmptyString(*settings, "reasoning_effort")) {
    thinkingLevel = std::move(effort);
    thinkingLevelAt = row.timestamp;
  }
  if (auto directory = nonEmptyString(*settings, "cwd")) cwd = std::move(directory);
  if (auto policy = nonEmptyString(*settings, "approval_policy")) {
    approvalPolicy = std::move(policy);
    permissionAt = row.timestamp;
  }
  const auto profile = objectMember(*settings, "permission_profile");
  if (!profile) return;
  const auto type = rawString(*profile, "type");
  // The profile is translated into the sandbox names the turn context uses. A managed profile with
  // a file_system object becomes "workspace-write" as soon as one entry has write access,
  // otherwise "read-only", also when it has no entries. Any other profile changes neither the
  // policy nor, by itself, its time.
  if (type == "disabled") {
    sandboxPolicy = "danger-full-access";
  } else if (const auto fileSystem = objectMember(*profile, "file_system"); type == "managed" && fileSystem) {
    bool writable = false;
    if (const auto entries = arrayMember(*fileSystem, "entries")) {
      for (const Element entry : *entries) {
        const auto object = asObject(entry);
        if (object && rawString(*object, "access") == "write") writable = true;
      }
    }
    sandboxPolicy = writable ? "workspace-write" : "read-only";
  } else {
    return;
  }
  permissionAt = row.timestamp;
}

// --- Prompts and goals -----------------------------------------------------

void RolloutParser::handleUserMessageEvent(const Row& row) {
  // Cleared before the filters below, so a message that is not shown also ends the matching of
  // thoughts across it.
  reasoningInTurn.clear();
  const Object& payload = row.payload;
  if (rawString(payload, "kind") == "environment_context") return;
  auto message = payloadString(payload, "message");
  if (!message || isInjectedContext(*message)) return;
  auto images = stringsOf(payload, "images");
  auto localImages = stringsOf(payload, "local_images");
  // The two lists are not added up: 2 images and 1 local image count as 2.
  const std::size_t imageCount = std::max(images.size(), localImages.size());
  if (imageCount > 0) {
    if (const auto elements = arrayMember(payload, "text_elements")) {
      for (const Element element : *elements) {
        const auto object = asObject(element);
        const auto placeholder = object ? nonEmptyRaw(*object, "placeholder") : std::nullopt;
        if (!placeholder) continue;
        // Each element removes one occurrence of its placeholder, the first one left, so two
        // images with equal placeholders need two elements. The trim afterwards lets a prompt of
        // placeholders alone become empty.
        if (const auto at = message->find(*placeholder); at != std::string::npos) message->erase(at, placeholder->size());
      }
      message = std::string(trimWhiteSpace(*message));
    }
  }
  // A prompt without text is still shown if it has images.
  if (message->empty() && imageCount == 0) return;
  auto block = std::make_shared<UserTextBlock>(blockId(row, "user_message"), row.timestamp,
                                               truncateChatTextPayload(std::move(*message)));
  block->imageCount = static_cast<std::int64_t>(imageCount);
  // Local paths are preferred whenever there are any. The number of paths can therefore be lower
  // than imageCount, and readers should not index one by the other.
  block->imagePaths = localImages.empty() ? std::move(images) : std::move(localImages);
  append(std::move(block));
}

void RolloutParser::handleMessageItem(const Row& row) {
  // The event form carries the same prompt with its image paths.
  if (hasUserMessageEvents) return;
  const auto content = arrayMember(row.payload, "content");
  if (!content) return;
  std::vector<std::string> texts;
  std::vector<std::string> imagePaths;
  std::int64_t imageCount = 0;
  for (const Element element : *content) {
    const auto item = asObject(element);
    if (!item) continue;
    const auto type = rawString(*item, "type");
    if (type == "input_text") {
      // Injected context is dropped part by part, so a real prompt in the same message survives.
      if (auto text = nonEmptyString(*item, "text"); text && !isInjectedContext(*text)) texts.push_back(std::move(*text));
    } else if (type == "input_image") {
      // Counted even if the part has no usable image_url; the path list then stays shorter than
      // the count.
      ++imageCount;
      if (auto url = nonEmptyString(*item, "image_url")) imagePaths.push_back(std::move(*url));
    }
  }
  if (texts.empty() && imageCount == 0) return;
  auto block = std::make_shared<UserTextBlock>(blockId(row, "user_message"), row.timestamp,
                                               truncateChatTextPayload(joinParagraphs(texts)));
  block->imageCount = imageCount;
  block->imagePaths = std::move(imagePaths);
  append(std::move(block));
}

void RolloutParser::handleThreadGoalUpdated(const Row& row) {
  const auto goal = objectMember(row.payload, "goal");
  if (!goal) return;
  const auto objective = payloadString(*goal, "objective");
  if (!objective || isBlank(*objective)) return;
  // The goal's own thread id comes first, then the payload's, and finally, when the key is built,
  // the session id.
  auto thread = textForm(*goal, "threadId");
  if (!thread) thread = textForm(row.payload, "threadId");
  auto stamp = textForm(*goal, "createdAt");
  if (!stamp && row.timestamp) stamp = std::to_string(row.timestamp->microsecondsSinceEpoch());
  if (!stamp) stamp = std::to_string(row.index);
  // Thread "t1" created at "50" gives the key "t1:50" and the block id "codex-goal:t1:50". Later
  // updates of that goal carry the same key and add no block. If createdAt is missing, the row's
  // time or its index takes its place, and updates at different times then count as separate
  // goals.
  const std::string key = thread.value_or(sessionId) + ":" + *stamp;
  if (!seenGoalKeys.insert(key).second) return;
  append(std::make_shared<UserTextBlock>("codex-goal:" + key, row.timestamp, truncateChatTextPayload(*objective)));
}

// --- Replies and reasoning -------------------------------------------------

void RolloutParser::handleAssistantMessage(const Row& row, std::string text) {
  if (text.empty()) return;
  // Most replies cite no memory: their text is shown as it came.
  std::optional<MemoryCitation> citation;
  std::string visible;
  if (containsText(text, "<oai-mem-citation>")) {
    std::tie(citation, visible) = extractMemoryCitation(text);
  } else {
    visible = std::move(text);
  }
  // The citation in the text wins; the structured one is read only when the text gave none.
  if (!citation) citation = eventMemoryCitation(member(row.payload, "memory_citation"));
  // A reply that was nothing but a citation block still gets a block, with empty text.
  if (visible.empty() && !citation) return;
  const bool commentary = rawString(row.payload, "phase") == "commentary";
  // The NUL byte separates the kind from the text, so commentary and an answer with equal words
  // stay distinct. The text is trimmed for the key only, letting two forms match that differ just
  // in outer white space.
  std::string key = commentary ? "commentary" : "answer";
  key.push_back('\0');
  key += trimWhiteSpace(visible);

  // A reply is written both as an event and as an item, a row or two apart.
  if (key == lastAssistantKey && lastAssistantRow && row.index - *lastAssistantRow <= 2) {
    // The block at the remembered position may be gone or of another kind by now, so both the
    // index and the type are checked.
    const auto* shown = lastAssistantIndex < blocks.size() ? blocks[lastAssistantIndex]->as<AssistantTextBlock>() : nullptr;
    if (citation && shown && !shown->memoryCitation) {
      // The shown block is copied and swapped in, not edited in place. Only a missing citation is
      // added; one already shown is never overwritten.
      auto cited = std::make_shared<AssistantTextBlock>(*shown);
      cited->memoryCitation = std::move(citation);
      replaceAt(lastAssistantIndex, std::move(cited));
    }
    // The window moves along with each repeat: after a reply at row 10, equal ones at rows 12 and
    // 14 are both absorbed, while one at row 13 without the repeat at 12 would be shown anew.
    lastAssistantRow = row.index;
    return;
  }
  lastAssistantKey = std::move(key);
  lastAssistantRow = row.index;
  // Read before the append, when the size is still the position the new block will take.
  lastAssistantIndex = blocks.size();
  auto block = std::make_shared<AssistantTextBlock>(blockId(row, "message"), row.timestamp, std::move(visible));
  block->isCommentary = commentary;
  block->memoryCitation = std::move(citation);
  append(std::move(block));
}

void RolloutParser::handleReasoningItem(const Row& row) {
  std::vector<std::string> parts;
  if (const auto summary = arrayMember(row.payload, "summary")) {
    for (const Element element : *summary) {
      const auto item = asObject(element);
      if (!item) continue;
      const std::string_view key = member(*item, "summary_text") ? "summary_text" : "text";
      if (auto text = nonEmptyString(*item, key)) parts.push_back(std::move(*text));
    }
  }
  if (parts.empty()) return;
  std::string text = truncateChatTextPayload(joinParagraphs(parts));
  const bool encrypted = nonEmptyRaw(row.payload, "encrypted_content").has_value();
  const bool partial = encrypted || thoughtTextLooksTruncated(text);

  // The event form came first, one event per summary part: the item adds
  // only what it knows of the thought being cut.
  std::vector<ShownReasoning*> shown;
  for (const auto& part : parts) {
    // A part no longer than the cut in bytes is its own cut form.
    const auto found = part.size() <= kChatTextPayloadLimit ? reasoningInTurn.find(std::string_view(part))
                                                            : reasoningInTurn.find(truncateChatTextPayload(part));
    // One part without an unpaired event is enough to stop: the item then gets a block of its own
    // with all parts joined.
    if (found == reasoningInTurn.end() || !found->second.fromEvent || found->second.paired) break;
    shown.push_back(&found->second);
  }
  // Events are marked as paired only after all parts have matched, so a partial match leaves them
  // free for a later item.
  if (shown.size() == parts.size()) {
    for (ShownReasoning* event : shown) {
      event->paired = true;
      const auto* block = blocks[event->index]->as<ThinkingBlock>();
      if (!partial || block == nullptr || block->isPartial) continue;
      auto marked = std::make_shared<ThinkingBlock>(*block);
      marked->isPartial = true;
      replaceAt(event->index, std::move(marked));
    }
    return;
  }
  auto block = std::make_shared<ThinkingBlock>(blockId(row, "reasoning"), row.timestamp, text);
  block->isPartial = partial;
  // Filed under the joined text, so only an event that carries the whole text pairs with it. The
  // index must be taken before the append below.
  reasoningInTurn.insert_or_assign(std::move(text), ShownReasoning{blocks.size(), false});
  append(std::move(block));
}

void RolloutParser::handleAgentReasoning(const Row& row) {
  std::string text = payloadString(row.payload, "text").value_or("");
  // The item form came first: one event with the same text is absorbed and marks the entry as
  // paired. A further equal event is then shown, and its entry replaces the old one.
  if (const auto found = reasoningInTurn.find(text);
      found != reasoningInTurn.end() && !found->second.fromEvent && !found->second.paired) {
    found->second.paired = true;
    return;
  }
  reasoningInTurn.insert_or_assign(text, ShownReasoning{blocks.size(), true});
  append(std::make_shared<ThinkingBlock>(blockId(row, "agent_reasoning"), row.timestamp, std::move(text)));
}

// --- Notices and dividers --------------------------------------------------

void RolloutParser::handleTurnAborted(const Row& row) {
  // Keep this ahead of the notice, so that anything closing the turn adds stands above it.
  closeTurn(row, false);
  const auto reason = nonEmptyString(row.payload, "reason");
  append(std::make_shared<NoticeBlock>(blockId(row, "turn_aborted"), row.timestamp, NoticeKind::interrupt,
                                       reason ? "Turn aborted (" + *reason + ")" : "Turn aborted"));
}

void RolloutParser::handleError(const Row& row) {
  const auto message = payloadString(row.payload, "message");
  auto notice = std::make_shared<NoticeBlock>(blockId(row, "error"), row.timestamp, NoticeKind::error,
                                              message.value_or(""));
  // Set only if the row gave no message at all; an empty message is a known one and leaves it
  // unset.
  notice->unknownError = !message;
  append(std::move(notice));
}

void RolloutParser::handleThreadRolledBack(const Row& row) {
  auto divider = std::make_shared<DividerBlock>(blockId(row, "thread_rolled_back"), row.timestamp, DividerKind::rollback);
  divider->rollbackTurns = integerPart(row.payload, "num_turns").value_or(0);
  append(std::move(divider));
}

// --- Result ----------------------------------------------------------------

ChatSessionData RolloutParser::assemble() {
  // Session facts are copied, not moved out, so the parser's state stays whole for outgoingCarry,
  // which runs afterwards.
  ChatSessionData data;
  data.agent = AgentKind::codex;
  data.sessionId = sessionId;
  data.title = title;
  data.cwd = cwd;
  data.gitBranch = gitBranch;
  data.model = model;
  data.modelAt = modelAt;
  data.thinkingLevel = thinkingLevel;
  data.thinkingLevelAt = thinkingLevelAt;
  data.permissionAt = permissionAt;
  data.sandboxPolicy = sandboxPolicy;
  data.approvalPolicy = approvalPolicy;
  data.searchEnabled = searchEnabled;
  // The start given by the caller wins, since the first row of a later segment is not the start of
  // the session; the first timestamp seen is the fallback.
  ChatBlocks finalBlocks = withSessionFooters(blocks, worktimeIntervals, sessionStart ? sessionStart : firstTimestamp);
  // Counted before the blocks are moved into the shared list below, which leaves finalBlocks with
  // nothing to rely on.
  const auto [background, subagents] = countRunningFooterTools(finalBlocks);
  data.runningBackgroundCount = background;
  data.runningSubagentCount = subagents;
  data.blocks = makeChatBlockList(std::move(finalBlocks));
  data.usage = buildUsage();
  data.truncatedHead = truncatedHead;
  data.worktimeIntervals = std::make_shared<const std::vector<WorktimeInterval>>(worktimeIntervals);
  // Set only for a turn still open at the end of the text. Start and last activity are looked up
  // separately, so one may be known without the other.
  if (openTurnId) {
    if (const auto start = turnStarts.find(*openTurnId); start != turnStarts.end()) data.openTurnStart = start->second;
    if (const auto last = turnLastActivity.find(*openTurnId); last != turnLastActivity.end()) {
      data.openTurnLastActivity = last->second;
    }
  }
  return data;
}

// Call this after parse, when the outputs still waiting and the list of new row ids are final. A
// later segment takes the result in its constructor and so can match those outputs and skip
// repeated rows.
CodexParserCarry RolloutParser::outgoingCarry() const {
  CodexParserCarry carry;
  carry.pendingOutputs = pendingOutputs.snapshot();
  carry.recentRowIds = recentIdsForCarry(newRowIds, carriedRowIds, CodexParserCarry::kMaxRecentRowIds);
  return carry;
}

}  // namespace codex_parser

CodexSessionParseResult parseCodexRolloutSegment(std::string_view text, bool truncatedHead,
                                                 std::optional<Instant> sessionStart,
                                                 const std::optional<CodexParserCarry>& carry,
                                                 std::string_view blockIdPrefix) {
  codex_parser::RolloutParser parser(truncatedHead, blockIdPrefix, sessionStart, carry);
  parser.parse(text);
  // Braces fix the order of evaluation from left to right: the session data is assembled first,
  // then the carry is taken.
  CodexSessionParseResult result{parser.assemble(), parser.outgoingCarry()};
  return result;
}

// For a rollout held in one text: no carry goes in and the outgoing one is discarded, so outputs
// whose call never came are not reported.
ChatSessionData parseCodexRollout(std::string_view text, bool truncatedHead, std::optional<Instant> sessionStart) {
  return parseCodexRolloutSegment(text, truncatedHead, sessionStart).data;
}

}  // namespace vessa
