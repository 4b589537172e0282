#include "domain/chat/claude/claude_transcript_parser.h"

#include <algorithm>
#include <exception>

#include "core/text/text_search.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/chat/chat_compaction.h"
#include "domain/chat/claude/claude_narration.h"
#include "domain/chat/claude/claude_transcript_parser_state.h"
#include "domain/chat/parsing/compact_count.h"
#include "domain/chat/parsing/entry_timestamp.h"
#include "domain/chat/parsing/segment_join.h"
#include "domain/worktime/session_worktime.h"

namespace vessa {

namespace claude_parser {

using namespace transcript_json;

namespace {

constexpr std::int64_t kMaxDurationMs = 10'000'000'000'000;

std::string lineId(std::int64_t lineNumber) { return "L" + std::to_string(lineNumber); }

std::optional<std::string> stringOf(const Object& object, std::string_view key) {
  return payloadString(object, key);
}

std::optional<std::string> stringOf(const IndexedObject& object, std::string_view key) {
  return payloadString(object, key);
}

std::string joinLabel(const std::vector<std::string>& parts) {
  std::string label;
  for (const auto& part : parts) {
    if (!label.empty()) label += " · ";
    label += part;
  }
  return label;
}

std::int64_t asInt(const std::optional<Element>& value) {
  if (!value) return 0;
  return asIntegerPart(*value).value_or(0);
}

std::string stripRecapHint(std::string_view text) {
  static const Regex re(R"(\s*\(disable recaps in /config\)\s*$)", RegexOptions{.caseInsensitive = true});
  const auto match = re.match(text);
  if (!match) return std::string(text);
  std::string out(text.substr(0, match->start()));
  out.append(text.substr(match->end()));
  return out;
}

}  // namespace

// --- Text functions --------------------------------------------------------

std::string trimmed(std::string_view text) { return std::string(trimWhiteSpace(text)); }

void assignText(std::optional<std::string>& kept, std::string_view text) {
  if (kept) {
    kept->assign(text);
  } else {
    kept.emplace(text);
  }
}

void assignTrimmed(std::optional<std::string>& kept, std::string_view text) { assignText(kept, trimWhiteSpace(text)); }

std::string truncateText(std::string_view text, std::size_t units) {
  if (text.size() <= units) return std::string(text);
  return std::string(utf16Truncate(text, units));
}

std::optional<Instant> entryTimestamp(const IndexedObject& entry) {
  const auto text = rawString(entry, "timestamp");
  return text ? localEntryTimestamp(*text) : std::nullopt;
}

std::string_view withoutSystemReminders(std::string_view text, std::string& storage) {
  static constexpr std::string_view kOpen = "<system-reminder>";
  static constexpr std::string_view kClose = "</system-reminder>";
  std::size_t open = findText(text, kOpen);
  if (open == std::string_view::npos) return text;
  // Complete sections go first, each up to its nearest closing tag; an
  // opening tag without one takes the rest of the text with it. (Tool
  // results carry these on every read, so no pattern engine here.)
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (open != std::string_view::npos) {
    const std::size_t close = findText(text, kClose, open + kOpen.size());
    out.append(text.substr(copied, open - copied));
    if (close == std::string_view::npos) {
      copied = text.size();
      break;
    }
    copied = close + kClose.size();
    open = findText(text, kOpen, copied);
  }
  out.append(text.substr(std::min(copied, text.size())));
  // Trimmed where it lies: results run to megabytes.
  const std::string_view kept = trimWhiteSpace(out);
  const auto leading = static_cast<std::size_t>(kept.data() - out.data());
  out.resize(leading + kept.size());
  out.erase(0, leading);
  storage = std::move(out);
  return storage;
}

std::string stripSystemReminders(std::string_view text) {
  std::string storage;
  return std::string(withoutSystemReminders(text, storage));
}

std::string_view contentTextIn(const std::optional<Element>& content, std::string& storage) {
  if (!content) return {};
  // Texts no longer than the payload cut are read where they lie: the cut
  // would leave them as they are.
  if (const auto raw = rawString(*content)) {
    if (raw->size() <= kChatTextPayloadLimit) return withoutSystemReminders(*raw, storage);
    storage = truncateChatTextPayload(stripSystemReminders(*payloadString(*content)));
    return storage;
  }
  const auto list = asArray(*content);
  if (!list) return {};
  std::string joined;
  bool first = true;
  for (const Element item : *list) {
    const auto object = asObject(item);
    if (!object || rawString(*object, "type") != "text") continue;
    const auto raw = rawString(*object, "text");
    if (!raw) continue;
    std::string owned;
    std::string_view text = *raw;
    if (text.size() > kChatTextPayloadLimit) {
      owned = *stringOf(*object, "text");
      text = owned;
    }
    std::string stripped;
    text = withoutSystemReminders(text, stripped);
    if (text.empty()) continue;
    if (!first) joined.push_back('\n');
    first = false;
    joined += text;
  }
  storage = truncateChatTextPayload(std::move(joined));
  return storage;
}

std::string contentText(const std::optional<Element>& content) {
  std::string storage;
  return std::string(contentTextIn(content, storage));
}

std::string stripAnsi(std::string_view text) {
  if (text.find('\x1B') == std::string_view::npos) return std::string(text);
  static const Regex re("\\x1B\\[[0-9;?]*[a-zA-Z]");
  return re.replaceAll(text, "");
}

std::string decodeHtmlEntities(std::string_view text) {
  std::string out(text);
  const auto replaceAll = [&out](std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = out.find(from, at)) != std::string::npos) {
      out.replace(at, from.size(), to);
      at += to.size();
    }
  };
  replaceAll("&lt;", "<");
  replaceAll("&gt;", ">");
  replaceAll("&quot;", "\"");
  replaceAll("&#39;", "'");
  replaceAll("&apos;", "'");
  replaceAll("&amp;", "&");
  return out;
}

std::string withoutWrappingBackticks(std::string_view text) {
  std::string_view inner = trimWhiteSpace(text);
  if (inner.size() > 1 && inner.front() == '`' && inner.back() == '`') {
    inner = trimWhiteSpace(inner.substr(1, inner.size() - 2));
  }
  return std::string(inner);
}

std::optional<std::string> extractTag(std::string_view text, std::string_view tag) {
  // The earliest opening tag is the only one that can start the shortest
  // match: when it has no closing tag after it, no later one has either.
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  const std::size_t start = findText(text, open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t innerStart = start + open.size();
  const std::size_t end = findText(text, close, innerStart);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(innerStart, end - innerStart));
}

// --- Parser ----------------------------------------------------------------

TranscriptParser::TranscriptParser(const std::optional<ClaudeParserCarry>& carry, bool includeSidechain,
                                   std::optional<Instant> sessionStart, bool truncatedHead)
    : includeSidechain(includeSidechain), truncatedHead(truncatedHead), sessionStart(sessionStart) {
  if (carry) {
    incoming = carry;
    carriedUuids = carry->recentUuids;
    seenUuids.reserve(carriedUuids.size());
    for (const auto& uuid : carriedUuids) seenUuids.insert(uuid);
  }
}

void TranscriptParser::parse(std::string_view text) {
  // Room for an entry per few kilobytes, as recorded transcripts have, so
  // the table seldom grows (each growth hashes every id again).
  seenUuids.reserve(text.size() / 4096);
  LineDecoder decoder;
  const char* textEnd = text.data() + text.size();
  transcript_json::forEachLine(text, [&](std::string_view line) {
    ++lineNumber;
    const std::string_view content = trimWhiteSpace(line);
    if (content.empty()) return;
    const auto value = decoder.decode(content, static_cast<std::size_t>(textEnd - content.data()));
    if (!value) return;
    const auto entry = asObject(*value);
    if (!entry) return;
    try {
      handleEntry(*entry);
    } catch (const std::exception&) {
      // One entry of unexpected shape (or a pattern past its backtracking
      // limit) loses only the rest of that entry; what it added stays.
    }
  });
  entryHasUuid = false;
}

std::string TranscriptParser::entryId(const IndexedObject& entry) const {
  const auto uuid = rawString(entry, "uuid");
  if (uuid && !uuid->empty()) return std::string(*uuid);
  return lineId(lineNumber);
}

void TranscriptParser::handleEntry(const Object& entryObject) {
  // Handlers read an entry by some thirty names, most of them absent.
  const IndexedObject entry(entryObject);
  if (!includeSidechain && isTrue(entry, "isSidechain")) return;
  entryHasUuid = false;
  auto uuid = rawString(entry, "uuid");
  if (uuid && uuid->empty()) uuid.reset();
  const std::uint64_t uuidHash = uuid ? SeenIds::hashOf(*uuid) : 0;
  if (uuid) seenUuids.prefetch(uuidHash);
  // Read while the uuid's slot is fetched; kept only for a new entry.
  const auto time = entryTimestamp(entry);
  if (uuid) {
    const auto stored = seenUuids.insert(*uuid, uuidHash);
    if (!stored) return;
    newUuids.push_back(*stored);
    entryHasUuid = true;
  }
  entryTime = time;
  captureMeta(entry);
  if (!firstTimestamp) firstTimestamp = entryTime;
  captureEligibleActivity(entry);

  const auto type = rawString(entry, "type").value_or("");
  if (type == "assistant") {
    handleAssistant(entry);
  } else if (type == "user") {
    handleUser(entry);
  } else if (type == "system") {
    handleSystem(entry);
  } else if (type == "ai-title") {
    if (auto title = stringOf(entry, "aiTitle"); title && !title->empty()) aiTitle = std::move(title);
  } else if (type == "custom-title") {
    if (auto title = stringOf(entry, "customTitle"); title && !title->empty()) customTitle = std::move(title);
  } else if (type == "attachment") {
    handleAttachment(entry);
  } else if (type == "queue-operation") {
    handleQueueOperation(entry);
  }
}

void TranscriptParser::handleAssistant(const IndexedObject& entry) {
  const auto messageObject = objectMember(entry, "message");
  if (!messageObject) return;
  const IndexedObject message(*messageObject);
  const auto time = entryTime;
  const std::string entryKey = entryId(entry);
  std::string messageIdStorage;
  const auto messageId = payloadView(message, "id", messageIdStorage);

  if (isTrue(entry, "isApiErrorMessage")) {
    const std::string text = trimmed(contentText(member(message, "content")));
    if (text.empty() || text == "No response requested.") return;
    append(std::make_shared<NoticeBlock>(entryKey, time, NoticeKind::apiError, truncateText(text, 300)));
    return;
  }

  std::string modelStorage;
  if (const auto name = payloadView(message, "model", modelStorage); name && !name->empty() && *name != "<synthetic>") {
    assignText(facts.model, *name);
    facts.modelAt = time;
  }
  captureThinkingLevel(message, time);
  // A string id is its own text form.
  std::optional<std::string> usageKeyStorage;
  if (!messageId) {
    usageKeyStorage = textForm(message, "id");
    if (!usageKeyStorage) usageKeyStorage = textForm(entry, "requestId");
  }
  accumulateUsage(message, messageId ? messageId : usageKeyStorage);

  const auto stopReason = rawString(message, "stop_reason");
  const bool isCommentary = stopReason != "end_turn";

  if (const auto content = arrayMember(message, "content")) {
    std::size_t position = 0;
    for (const Element element : *content) {
      const auto item = asObject(element);
      if (!item) continue;
      // Made only for the items that name a block by it.
      const auto itemId = [&entryKey, at = position] {
        return at == 0 ? entryKey : entryKey + "#" + std::to_string(at);
      };
      ++position;
      const auto itemType = rawString(*item, "type").value_or("");
      if (itemType == "thinking") {
        std::string storage;
        const std::string_view text = payloadView(*item, "thinking", storage).value_or("");
        if (isBlank(text)) continue;
        const auto signature = rawString(*item, "signature");
        if (signature && claudeSignatureTag(*signature) == "narration") {
          auto block = std::make_shared<AssistantTextBlock>(itemId(), time, truncateChatTextPayload(text));
          block->isCommentary = true;
          block->isNarration = true;
          append(std::move(block));
        } else {
          append(std::make_shared<ThinkingBlock>(itemId(), time, std::string(text)));
        }
      } else if (itemType == "text") {
        std::string storage;
        const auto text = payloadView(*item, "text", storage).value_or("");
        if (messageId) {
          emitAssistantText(text, *messageId, time, isCommentary);
        } else {
          emitAssistantText(text, itemId(), time, isCommentary);
        }
      } else if (itemType == "tool_use") {
        emitToolUse(*item, entry, time);
      } else if (itemType == "fallback") {
        const auto modelOf = [&](std::string_view key) -> std::string {
          const auto side = objectMember(*item, key);
          if (!side) return "?";
          return stringOf(*side, "model").value_or("?");
        };
        append(std::make_shared<DividerBlock>(itemId(), time, DividerKind::modelChange,
                                              modelOf("from") + " → " + modelOf("to")));
      }
    }
  }

  if (includeSidechain && stopReason == "end_turn") {
    closeCurrentTurnFallback("claude-sidechain-end-" + std::to_string(lineNumber));
  }
}

void TranscriptParser::emitAssistantText(std::string_view text, std::string_view id, std::optional<Instant> time,
                                         bool isCommentary) {
  if (isBlank(text)) return;
  if (const auto* last = lastBlock() ? lastBlock()->as<AssistantTextBlock>() : nullptr;
      last && !last->isNarration &&
      (last->id == id || (last->id.starts_with(id) && last->id.size() > id.size() && last->id[id.size()] == '#'))) {
    std::string combined;
    combined.reserve(last->text.size() + 2 + text.size());
    combined.append(last->text).append("\n\n").append(text);
    auto joined = std::make_shared<AssistantTextBlock>(*last);
    joined->text = truncateChatTextPayload(std::move(combined));
    joined->isCommentary = isCommentary;
    replaceAt(blocks.size() - 1, std::move(joined));
    return;
  }
  auto counted = textIdCounts.find(id);
  if (counted == textIdCounts.end()) counted = textIdCounts.emplace(std::string(id), 0).first;
  const std::int64_t earlier = counted->second++;
  std::string blockId(id);
  if (earlier != 0) blockId.append("#").append(std::to_string(earlier + 1));
  auto block = std::make_shared<AssistantTextBlock>(blockId, time, truncateChatTextPayload(text));
  block->isCommentary = isCommentary;
  append(std::move(block));
}

void TranscriptParser::handleSystem(const IndexedObject& entry) {
  const auto time = entryTime;
  const std::string entryKey = entryId(entry);
  const auto subtype = rawString(entry, "subtype").value_or("");
  const auto content = [&entry]() { return trimmed(stringOf(entry, "content").value_or("")); };

  if (subtype == "compact_boundary") {
    std::vector<std::string> parts;
    const auto metadata = objectMember(entry, "compactMetadata");
    const auto field = [&metadata](std::string_view key) {
      return metadata ? member(*metadata, key) : std::nullopt;
    };
    parts.push_back(field("trigger") && rawString(*field("trigger")) == "auto" ? "Context auto-compacted"
                                                                               : "Context compacted");
    const auto pre = field("preTokens");
    const auto post = field("postTokens");
    if (pre && post && isNumber(*pre) && isNumber(*post)) {
      parts.push_back(compactCount(asInt(pre)) + " → " + compactCount(asInt(post)) + " tokens");
    }
    const auto duration = field("durationMs");
    if (duration && asNumber(*duration).value_or(0) > 0) {
      parts.push_back(formatCompactionElapsed(
          std::chrono::milliseconds(std::min<std::int64_t>(asInt(duration), kMaxDurationMs))));
    }
    append(std::make_shared<DividerBlock>(entryKey, time, DividerKind::compact, joinLabel(parts)));
  } else if (subtype == "api_error") {
    std::optional<std::string> text;
    if (const auto error = objectMember(entry, "error")) text = stringOf(*error, "message");
    if (!text) text = stringOf(entry, "content");
    append(std::make_shared<NoticeBlock>(entryKey, time, NoticeKind::apiError,
                                         truncateText(text.value_or("API error"), 300)));
  } else if (subtype == "turn_duration") {
    const auto durationMs = numberMember(entry, "durationMs");
    // Past a few centuries a duration is corrupt, and it would not fit.
    if (!durationMs || *durationMs <= 0 || *durationMs > kMaxDurationMs || !time) return;
    const auto length = std::chrono::microseconds(static_cast<std::int64_t>(*durationMs * 1000.0));
    recordTurnInterval({*time - length, *time, turnKind(), "claude-turn-" + entryKey});
    if (inheritedTurnOpen && entryHasUuid) {
      inheritedTurnOpen = false;
      inheritedTurnMeasured = true;
    }
    openTurnStart.reset();
    openTurnLastActivity.reset();
    promptQueued = false;
    const auto kept = turnWorktime.total();
    const ChatDuration effective = kept ? *kept : unionTotal(worktimeIntervals, turnKind());
    std::optional<ChatDuration> fromStart;
    if (const auto origin = sessionStart ? sessionStart : firstTimestamp) fromStart = *time - *origin;
    auto notice = std::make_shared<NoticeBlock>(entryKey, time, NoticeKind::info, turnFooterText(effective, fromStart));
    notice->compactText = "";
    insertBeforeTrailingBoundaries(std::move(notice));
  } else if (subtype == "stop_hook_summary") {
    append(std::make_shared<TurnBoundaryBlock>(entryKey, time));
  } else if (subtype == "local_command") {
    const std::string text = content();
    if (const auto match = localCommandOutputRe().match(text)) {
      backfillCommandOutput(match->group(1) == "stderr", match->group(2).value_or(""), time, entryKey);
    }
  } else if (subtype == "away_summary") {
    const std::string text = stripRecapHint(content());
    if (text.empty()) return;
    insertBeforeTrailingBoundaries(
        std::make_shared<NoticeBlock>(entryKey, time, NoticeKind::recap, truncateText(text, 600)));
  } else if (subtype == "model_refusal_fallback") {
    std::string text = content();
    if (text.empty()) {
      const auto original = stringOf(entry, "originalModel");
      const auto fallback = stringOf(entry, "fallbackModel");
      text = original && fallback ? "Model switched from " + *original + " to " + *fallback
                                  : "Model switched after a refusal";
    }
    dropAdjacentModelChangeDivider();
    append(std::make_shared<NoticeBlock>(entryKey, time, NoticeKind::warning, truncateText(text, 300)));
  } else if (subtype == "scheduled_task_fire" || subtype == "informational") {
    const std::string text = content();
    if (text.empty()) return;
    auto notice = std::make_shared<NoticeBlock>(entryKey, time, NoticeKind::info, truncateText(text, 300));
    notice->centered = true;
    append(std::move(notice));
  }
}

void TranscriptParser::insertBeforeTrailingBoundaries(ChatBlockPtr block) {
  std::size_t at = blocks.size();
  while (at > 0 && blocks[at - 1]->is<TurnBoundaryBlock>()) --at;
  blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at), std::move(block));
}

void TranscriptParser::dropAdjacentModelChangeDivider() {
  std::size_t looked = 0;
  for (std::size_t at = blocks.size(); at > 0 && looked < 4; --at, ++looked) {
    const ChatBlock& block = *blocks[at - 1];
    if (block.is<UserTextBlock>() || block.is<TurnBoundaryBlock>()) return;
    const auto* divider = block.as<DividerBlock>();
    if (!divider || divider->kind != DividerKind::modelChange) continue;
    const std::size_t removed = at - 1;
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(removed));
    // Tool blocks after the divider moved down by one; their recorded
    // indices must follow or a later result would complete the wrong block.
    for (auto* indices : {&toolIndexById, &backgroundIndexByTaskId}) {
      for (auto& index : indices->values()) {
        if (index > removed) --index;
      }
    }
    return;
  }
}

void TranscriptParser::closeCurrentTurnFallback(const std::string& intervalId) {
  if (entryHasUuid) inheritedTurnOpen = false;
  if (openTurnStart && openTurnLastActivity && !(*openTurnLastActivity < *openTurnStart)) {
    recordTurnInterval({*openTurnStart, *openTurnLastActivity, turnKind(), intervalId});
  }
  openTurnStart.reset();
  openTurnLastActivity.reset();
}

void TranscriptParser::recordTurnInterval(WorktimeInterval interval) {
  turnWorktime.add(interval.start, interval.end);
  worktimeIntervals.push_back(std::move(interval));
}

void TranscriptParser::markPreviousAssistantTextFinal() {
  for (std::size_t at = blocks.size(); at > 0; --at) {
    const auto* text = blocks[at - 1]->as<AssistantTextBlock>();
    if (!text || text->isNarration) continue;
    if (text->isCommentary) {
      auto final = std::make_shared<AssistantTextBlock>(*text);
      final->isCommentary = false;
      replaceAt(at - 1, std::move(final));
    }
    return;
  }
}

// --- Session facts ---------------------------------------------------------

void TranscriptParser::captureMeta(const IndexedObject& entry) {
  if (!sessionId) sessionId = textForm(entry, "sessionId");
  if (!includeSidechain && isTrue(entry, "isSidechain")) return;
  if (!facts.cwd) facts.cwd = textForm(entry, "cwd");
  if (!facts.gitBranch) facts.gitBranch = textForm(entry, "gitBranch");
  const auto mode = hasValue(entry, "permissionMode") ? member(entry, "permissionMode") : member(entry, "permission-mode");
  if (mode) {
    // Nearly every entry repeats the mode: the kept copy is overwritten in place.
    std::string storage;
    if (const auto text = payloadView(*mode, storage); text && !isBlank(*text)) assignTrimmed(facts.permissionMode, *text);
  }
  const auto time = entryTime;
  captureThinkingLevel(entry, time);
  if (const auto attachment = objectMember(entry, "attachment");
      attachment && rawString(*attachment, "type") == "ultrathink_effort") {
    captureThinkingLevel(IndexedObject(*attachment), time);
  }
}

void TranscriptParser::captureThinkingLevel(const IndexedObject& object, std::optional<Instant> time) {
  for (const std::string_view key : {"effort", "thinkingLevel", "thinking_level", "thinkingBudget", "thinking_budget"}) {
    if (!hasValue(object, key)) continue;
    std::string storage;
    if (const auto text = payloadView(object, key, storage); text && !isBlank(*text)) {
      assignTrimmed(facts.thinkingLevel, *text);
      facts.thinkingLevelAt = time;
    }
    return;
  }
}

void TranscriptParser::captureEligibleActivity(const IndexedObject& entry) {
  const auto time = entryTime;
  if (!time) return;
  const auto type = rawString(entry, "type").value_or("");
  const auto subtype = rawString(entry, "subtype").value_or("");
  const bool activity = type == "assistant" || (type == "user" && hasValue(entry, "toolUseResult")) ||
                        (type == "system" && (subtype == "compact_boundary" || subtype == "stop_hook_summary"));
  if (!activity) return;
  if (inheritedTurnOpen && entryHasUuid && !openTurnStart && !promptQueued) inheritedTurnActivity = time;
  if (!openTurnStart && promptQueued) {
    openTurnStart = time;
    promptQueued = false;
  }
  if (openTurnStart && !(*time < *openTurnStart)) openTurnLastActivity = time;
}

void TranscriptParser::accumulateUsage(const IndexedObject& message, std::optional<std::string_view> key) {
  const auto usage = objectMember(message, "usage");
  if (!usage) return;
  if (!countedUsageKeys.insert(key ? *key : lineId(lineNumber))) return;
  // Counts from the file are summed without overflowing: a huge one saturates.
  std::int64_t total = 0;
  for (const char* field : {"input_tokens", "cache_read_input_tokens", "cache_creation_input_tokens"}) {
    const std::int64_t count = asInt(member(*usage, field));
    if (__builtin_add_overflow(total, count, &total)) total = count > 0 ? INT64_MAX : INT64_MIN;
  }
  contextTokens = total;
  hasUsage = true;
}

// --- Result ----------------------------------------------------------------

ChatSessionData TranscriptParser::assemble() {
  ChatSessionData data;
  static_cast<ChatSessionFacts&>(data) = facts;
  data.agent = AgentKind::claude;
  data.sessionId = sessionId.value_or("unknown");
  data.title = customTitle ? customTitle : aiTitle;
  if (incoming) settleTurnLeftOpen();
  ChatBlocks settled = incoming ? resolvePendingByPosition(
                                       dropResolvedPendingBlocks(blocks, incoming->laterPromptTexts), incoming->laterBlocks)
                                 : resolvePendingByPosition(dropResolvedPendingBlocks(blocks));
  if (incoming) completeCallsResolvedLater(settled, incoming->completedToolCalls);
  ChatBlocks finalBlocks =
      withSessionFooters(settled, worktimeIntervals, sessionStart ? sessionStart : firstTimestamp);
  finalBlockList = finalBlocks;
  const auto [background, subagents] = countRunningFooterTools(finalBlocks);
  data.blocks = makeChatBlockList(std::move(finalBlocks));
  if (hasUsage) data.usage = ChatUsage{contextTokens};
  data.truncatedHead = truncatedHead;
  data.worktimeIntervals = std::make_shared<const std::vector<WorktimeInterval>>(worktimeIntervals);
  data.openTurnStart = openTurnStart;
  data.openTurnLastActivity = openTurnLastActivity;
  data.runningBackgroundCount = background;
  data.runningSubagentCount = subagents;
  return data;
}

ClaudeParserCarry TranscriptParser::outgoingCarry() const {
  ClaudeParserCarry carry;
  carry.recentUuids = recentIdsForCarry(newUuids, carriedUuids, ClaudeParserCarry::kMaxRecentUuids);
  // Only prompts of entries with a uuid (no block comes from a carried one):
  // the others would be told again by a parse that was handed its own carry.
  std::vector<std::string> promptTexts;
  for (const auto& block : finalBlockList) {
    if (promptTexts.size() == ClaudeParserCarry::kMaxLaterPromptTexts) break;
    const auto* user = block->as<UserTextBlock>();
    if (user && !user->pending && seenUuids.contains(user->id)) promptTexts.push_back(user->text);
  }
  carry.laterBlocks = !finalBlockList.empty();
  if (incoming) carry.laterBlocks = carry.laterBlocks || incoming->laterBlocks;
  // A result whose call this segment holds is that call's, even when the
  // call came after it.
  using Completions = std::vector<std::pair<std::string, ToolStatus>>;
  const auto callsElsewhere = [this](const Completions& completions) {
    Completions open;
    for (const auto& completion : completions) {
      if (!toolIndexById.contains(completion.first)) open.push_back(completion);
    }
    return open;
  };
  if (inheritedTurnOpen) {
    carry.laterTurnActivity = inheritedTurnActivity;
    if (incoming) {
      if (incoming->laterTurnActivity) carry.laterTurnActivity = incoming->laterTurnActivity;
      carry.laterTurnEnd = incoming->laterTurnEnd;
      carry.laterTurnMeasured = incoming->laterTurnMeasured;
    }
  } else {
    carry.laterTurnActivity = inheritedTurnActivity;
    carry.laterTurnEnd = true;
    carry.laterTurnMeasured = inheritedTurnMeasured;
  }
  carry.completedToolCalls =
      nearestFirstForCarry(callsElsewhere(unmatchedResults),
                           incoming ? callsElsewhere(incoming->completedToolCalls) : Completions{},
                           ClaudeParserCarry::kMaxCompletedToolCalls);
  carry.laterPromptTexts = nearestFirstForCarry(promptTexts, incoming ? incoming->laterPromptTexts : std::vector<std::string>{},
                                                ClaudeParserCarry::kMaxLaterPromptTexts);
  return carry;
}

void TranscriptParser::settleTurnLeftOpen() {
  if (openTurnStart && incoming->laterTurnActivity && !(*incoming->laterTurnActivity < *openTurnStart)) {
    openTurnLastActivity = incoming->laterTurnActivity;
  }
  if (!incoming->laterTurnEnd) return;
  if (incoming->laterTurnMeasured) {
    openTurnStart.reset();
    openTurnLastActivity.reset();
  } else {
    closeCurrentTurnFallback("claude-next-prompt-" + std::to_string(lineNumber + 1));
  }
  promptQueued = false;
}

void TranscriptParser::completeCallsResolvedLater(ChatBlocks& settled,
                                                  const std::vector<std::pair<std::string, ToolStatus>>& completions) {
  if (completions.empty()) return;
  std::unordered_map<std::string, ToolStatus> statusById(completions.begin(), completions.end());
  for (auto& block : settled) {
    const auto* call = block->as<ToolCallBlock>();
    if (call == nullptr || call->status != ToolStatus::running) continue;
    const auto found = statusById.find(call->id);
    if (found == statusById.end()) continue;
    ToolCallBlock::Changes changes;
    changes.status = found->second;
    block = call->copyWith(std::move(changes));
  }
}

}  // namespace claude_parser

ClaudeSessionParseResult parseClaudeTranscriptSegment(std::string_view text, bool includeSidechain, bool truncatedHead,
                                                      const std::optional<ClaudeParserCarry>& carry,
                                                      std::optional<Instant> sessionStart) {
  claude_parser::TranscriptParser parser(carry, includeSidechain, sessionStart, truncatedHead);
  parser.parse(text);
  ClaudeSessionParseResult result{parser.assemble(), parser.outgoingCarry()};
  return result;
}

ChatSessionData parseClaudeTranscript(std::string_view text, bool truncatedHead, bool includeSidechain,
                                      std::optional<Instant> sessionStart) {
  return parseClaudeTranscriptSegment(text, includeSidechain, truncatedHead, std::nullopt, sessionStart).data;
}

}  // namespace vessa
