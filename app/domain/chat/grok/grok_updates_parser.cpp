/*
 * Reads a Grok session log, one JSON object per line, into the data of a chat session. The
 * optional summary is merged first because its directory is needed to resolve tool paths; the rows
 * then append or replace blocks in order, and the summary is weighed again afterwards against the
 * times the rows carried. Positions into the block list tie later updates to earlier cards, so the
 * list may grow or have entries replaced, but not lose or reorder them. A row that throws is
 * abandoned and the next one is read.
 */
#include "domain/chat/grok/grok_updates_parser.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "domain/chat/chat_tool_title_formatter.h"
#include "domain/chat/grok/grok_tool_mapper.h"
#include "domain/chat/path_scope.h"
#include "domain/chat/parsing/transcript_json.h"

namespace vessa {
namespace {

using namespace transcript_json;

constexpr std::string_view kUpdateMethod = "session/update";
constexpr std::size_t kHookNamesShown = 3;

// Built on first use and then shared, so comparing each row's method costs no new string.
const std::string& vendorUpdateMethod() {
  static const std::string method = "_" + std::string(kGrokVendorDomain) + "/session/update";
  return method;
}

const std::string& vendorToolKey() {
  static const std::string key = std::string(kGrokVendorDomain) + "/tool";
  return key;
}

// A non-empty string as it stands: ids, kinds, keys.
std::optional<std::string_view> nonEmptyRaw(const std::optional<Object>& object, std::string_view key) {
  if (!object) return std::nullopt;
  auto value = rawString(*object, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// A non-empty string copied out, white space and all.
std::optional<std::string> nonEmptyText(const std::optional<Object>& object, std::string_view key) {
  if (!object) return std::nullopt;
  auto value = payloadString(*object, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// Borrows the object, so the optional passed in must live until firstText() returns. Callers that
// hold a plain Object wrap it in a local optional first.
struct Field {
  const std::optional<Object>& object;
  std::string_view key;
};

// Takes any non-empty string, even one of white space only, unlike the function of the same name
// in the tool mapper, which skips blank values.
std::optional<std::string> firstText(std::initializer_list<Field> fields) {
  for (const Field& field : fields) {
    if (auto value = nonEmptyText(field.object, field.key)) return value;
  }
  return std::nullopt;
}

// Whole seconds since the epoch, or an ISO-8601 text; local time.
std::optional<Instant> timeValue(const std::optional<Element>& value) {
  if (!value) return std::nullopt;
  // Numbers are tried first; a fractional part is dropped.
  if (const auto seconds = asIntegerPart(*value)) return Instant::fromSecondsSinceEpoch(*seconds);
  if (const auto text = rawString(*value)) {
    if (const auto instant = Instant::parseIso8601(*text)) return instant->toLocal();
  }
  return std::nullopt;
}

std::optional<Instant> timeMember(const std::optional<Object>& object, std::string_view key) {
  return object ? timeValue(member(*object, key)) : std::nullopt;
}

// Seconds 2 with 1500000 nanoseconds give 2001500 microseconds. Missing nanoseconds count as zero,
// and a value that does not fit in 64 bits gives none instead of overflowing.
std::optional<std::int64_t> epochMicroseconds(const std::optional<Object>& time) {
  if (!time) return std::nullopt;
  const auto seconds = integerPart(*time, "secs_since_epoch");
  if (!seconds) return std::nullopt;
  std::int64_t micros = 0;
  if (__builtin_mul_overflow(*seconds, std::int64_t{1000000}, &micros)) return std::nullopt;
  const std::int64_t nanos = integerPart(*time, "nanos_since_epoch").value_or(0);
  if (__builtin_add_overflow(micros, nanos / 1000, &micros)) return std::nullopt;
  return micros;
}

std::optional<ChatDuration> snapshotDuration(const Object& snapshot) {
  const auto start = epochMicroseconds(objectMember(snapshot, "start_time"));
  const auto end = epochMicroseconds(objectMember(snapshot, "end_time"));
  // An end before the start gives no duration rather than a negative one.
  if (!start || !end || *end < *start) return std::nullopt;
  std::int64_t difference = 0;
  // Two valid times can still lie too far apart for 64 bits when the start is negative.
  if (__builtin_sub_overflow(*end, *start, &difference)) return std::nullopt;
  return ChatDuration(difference);
}

// Both counts must be numbers for the long form, as in "Context compacted: 120000 → 8000 tokens";
// otherwise only the plain label is shown.
std::string compactedLabel(const Object& update) {
  const auto before = member(update, "tokens_before");
  const auto after = member(update, "tokens_after");
  if (!before || !after || !isNumber(*before) || !isNumber(*after)) return "Context compacted";
  return "Context compacted: " + std::to_string(*asIntegerPart(*before)) + " \u2192 " +
         std::to_string(*asIntegerPart(*after)) + " tokens";
}

// The permission a mode stands for; none for modes that leave it alone.
std::optional<std::string_view> permissionOfMode(std::string_view mode) {
  // The returned view is the argument itself, so it lives no longer than the caller's string;
  // updateMode() copies it.
  if (mode == "default" || mode == "auto" || mode == "plan" || mode == "bypassPermissions") return mode;
  if (mode == "always-approve") return "bypassPermissions";
  return std::nullopt;
}

std::optional<std::string> hookFailureText(const Array& runs) {
  std::vector<std::string> names;
  for (const Element run : runs) {
    const auto object = asObject(run);
    if (!object) continue;
    // The status text sits one level down, in an object that is also called "status". A run
    // without it is passed over.
    const auto status = nonEmptyText(objectMember(*object, "status"), "status");
    if (!status) continue;
    const std::string lowered = lowerCaseText(trimWhiteSpace(*status));
    // Case and surrounding white space are ignored. Any other non-blank status counts as a
    // failure.
    if (lowered.empty() || lowered == "success") continue;
    names.push_back(nonEmptyText(object, "name").value_or("Unknown hook"));
  }
  if (names.empty()) return std::nullopt;
  std::string text = "Hook failed: ";
  for (std::size_t i = 0; i < names.size() && i < kHookNamesShown; ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  // Five failed hooks a to e read "Hook failed: a, b, c +2 more".
  if (names.size() > kHookNamesShown) text += " +" + std::to_string(names.size() - kHookNamesShown) + " more";
  return text;
}

// What one row carries besides its update.
struct Row {
  // The event id is a view into the decoded row, so a Row must not be kept after its row has been
  // handled. Block ids copy it.
  std::int64_t number;
  std::optional<std::string_view> eventId;
  std::optional<Instant> time;
  std::optional<Instant> agentTime;

  // E, or the fallback stem and the row number.
  std::string idOr(std::string_view stem) const {
    // Without an event id, stem "compact-" in row 12 gives "compact-12". Row numbers do not repeat
    // within one parse, which keeps such ids apart.
    return eventId ? std::string(*eventId) : std::string(stem) + std::to_string(number);
  }
};

// Holds the state of a single parse. The options and the decoder are borrowed and must outlive the
// object, and result() moves the collected fields out, so parse() is meant to be called once per
// instance.
class GrokUpdatesParser {
 public:
  GrokUpdatesParser(bool truncatedHead, const GrokParseOptions& options, LineDecoder& decoder)
      : truncatedHead_(truncatedHead), prefix_(options.blockIdPrefix), summaryJson_(options.summaryJson),
        decoder_(decoder), cwd_(options.cwd) {}

  ChatSessionData parse(std::string_view text) {
    mergeSummary();
    transcript_json::forEachLine(text, [this, text](std::string_view line) {
      // Counted before the blank check, so the number in a fallback id is the line's position in
      // the given text.
      ++rowNumber_;
      line = trimWhiteSpace(line);
      if (line.empty()) return;
      // The length from this line to the end of the whole text, not of the line. The subtraction
      // is valid only while the line is still a view into that text.
      const auto available = text.size() - static_cast<std::size_t>(line.data() - text.data());
      try {
        const auto value = decoder_.decode(line, available);
        if (!value) return;
        if (const auto row = asObject(*value)) handleRow(*row);
      } catch (const std::exception&) {
        // The row is abandoned; what it already set stays.
      }
    });
    mergeSummaryAfterRows();
    return result();
  }

 private:
  void handleRow(const Object& row) {
    const auto method = rawString(row, "method");
    if (method != kUpdateMethod && method != vendorUpdateMethod()) return;
    const auto params = objectMember(row, "params");
    if (!params) return;
    const auto update = objectMember(*params, "update");
    if (!update) return;

    const auto meta = objectMember(*params, "_meta");
    Row current{.number = rowNumber_, .eventId = nonEmptyRaw(meta, "eventId")};
    // A repeated event is dropped before it changes any state, so replayed rows do not double
    // text. Rows without an event id cannot be recognised as repeats and are always handled.
    if (current.eventId && !seenEventIds_.emplace(*current.eventId).second) return;
    if (meta) {
      // The last positive total wins; zero or a negative number leaves the earlier one.
      if (const auto tokens = exactInteger(*meta, "totalTokens"); tokens && *tokens > 0) totalTokens_ = tokens;
    }
    if (const auto id = nonEmptyRaw(params, "sessionId")) sessionId_ = std::string(*id);

    current.time = timeValue(member(row, "timestamp"));
    // The agent's own clock replaces the row time where it is recorded. Model, effort and
    // permission are dated by it, while most blocks and the turn's limits use the row time.
    current.agentTime = current.time;
    if (const auto agentMs = meta ? member(*meta, "agentTimestampMs") : std::nullopt; agentMs && isNumber(*agentMs)) {
      current.agentTime = Instant::fromMillisecondsSinceEpoch(*asIntegerPart(*agentMs));
    }
    const auto updateMeta = objectMember(*update, "_meta");
    // Done before the kind is checked, so an update without a kind can still report model and
    // effort.
    captureUpdateMetadata(updateMeta, current.agentTime);

    const auto kind = rawString(*update, "sessionUpdate");
    if (!kind) return;
    // These kinds show that work went on after the last answer text, so the text is marked before
    // the new block is added.
    if (*kind == "agent_thought_chunk" || *kind == "tool_call" || *kind == "plan" || *kind == "task_backgrounded" ||
        *kind == "task_completed") {
      markLatestAssistantCommentary();
    }
    // Activity only prolongs a turn that is already open; the user message branch is what opens
    // one.
    if (openTurnStart_ && current.time) openTurnLastActivity_ = current.time;

    if (*kind == "user_message_chunk") {
      openTurnHasUser_ = true;
      // Forgetting the plan card makes the next plan start a new card in this turn instead of
      // changing the one above.
      planPosition_.reset();
      // A prompt may arrive in several chunks, and the first dated one fixes the start.
      if (!openTurnStart_) openTurnStart_ = current.time;
      if (current.time) openTurnLastActivity_ = current.time;
      appendUserContent(*update, updateMeta, current);
    } else if (*kind == "agent_message_chunk") {
      appendText(contentText(*update), current);
    } else if (*kind == "agent_thought_chunk") {
      appendThought(contentText(*update), current);
    } else if (*kind == "tool_call") {
      addToolCall(*update, updateMeta, current);
    } else if (*kind == "tool_call_update") {
      updateToolCall(*update);
    } else if (*kind == "plan") {
      updatePlan(*update, current);
    } else if (*kind == "task_backgrounded") {
      taskBackgrounded(*update);
    } else if (*kind == "task_completed") {
      taskCompleted(*update);
    } else if (*kind == "auto_compact_started" || *kind == "compaction_checkpoint") {
      startCompact(current);
    } else if (*kind == "auto_compact_completed") {
      completeCompact(*update, current);
    } else if (*kind == "current_mode_update") {
      updateMode(*update, current);
    } else if (*kind == "session_recap") {
      addSessionRecap(*update, current);
    } else if (*kind == "hook_execution") {
      addHookFailures(*update, current);
    } else if (*kind == "turn_completed") {
      blocks_.push_back(std::make_shared<TurnBoundaryBlock>(current.idOr("turn-"), current.time));
      // Clearing the turn state leaves only a turn that never completed to be reported as open.
      openTurnStart_.reset();
      openTurnLastActivity_.reset();
      openTurnHasUser_ = false;
      planPosition_.reset();
    }
  }

  void captureUpdateMetadata(const std::optional<Object>& updateMeta, const std::optional<Instant>& agentTime) {
    // Value and time are set together. If the time is unknown it is cleared, and takeIfLater()
    // then lets the summary's value win.
    if (auto model = nonEmptyText(updateMeta, "modelId")) {
      model_ = std::move(model);
      modelAt_ = agentTime;
    }
    if (auto effort = nonEmptyText(updateMeta, "reasoningEffort")) {
      effort_ = std::move(effort);
      effortAt_ = agentTime;
    }
  }

  static std::string contentText(const Object& update) {
    const auto content = objectMember(update, "content");
    return content ? payloadString(*content, "text").value_or("") : std::string();
  }

  // Text that more work follows within its turn is commentary, not the answer.
  void markLatestAssistantCommentary() {
    // Walks back no further than the current turn. Thoughts and tool cards are stepped over, and
    // only the nearest assistant text is considered.
    for (auto at = blocks_.rbegin(); at != blocks_.rend(); ++at) {
      const ChatBlock& block = **at;
      if (block.is<TurnBoundaryBlock>() || block.is<UserTextBlock>()) return;
      const auto* text = block.as<AssistantTextBlock>();
      if (!text) continue;
      if (!text->isCommentary) {
        // The entry is replaced by a changed copy; the existing block is not edited.
        auto marked = std::make_shared<AssistantTextBlock>(*text);
        marked->isCommentary = true;
        *at = std::move(marked);
      }
      return;
    }
  }

  void appendUserContent(const Object& update, const std::optional<Object>& updateMeta, const Row& row) {
    const auto contentValue = member(update, "content");
    GrokUserContent content = contentValue ? grokUserContent(*contentValue) : GrokUserContent{};
    // A chunk with neither text nor images must not create an empty bubble.
    if (content.text.empty() && content.imageCount == 0) return;
    // Chunks of one prompt are joined as long as nothing stands between them. The first chunk's id
    // is kept, and its time is filled in only if it had none. Image paths are appended as they
    // come, so one repeated in a later chunk appears twice.
    if (const auto* last = lastBlockAs<UserTextBlock>()) {
      auto merged = std::make_shared<UserTextBlock>(*last);
      merged->text += content.text;
      if (!merged->createdAt) merged->createdAt = row.time;
      merged->imageCount += content.imageCount;
      merged->imagePaths.insert(merged->imagePaths.end(), content.imagePaths.begin(), content.imagePaths.end());
      blocks_.back() = std::move(merged);
      return;
    }
    const auto promptId = nonEmptyRaw(updateMeta, "promptId");
    // Without a prompt id, row 4 gives "user-user-4" after the prefix.
    std::string id = prefix_ + "user-" + (promptId ? std::string(*promptId) : "user-" + std::to_string(row.number));
    auto block = std::make_shared<UserTextBlock>(std::move(id), row.time, std::move(content.text));
    block->imageCount = content.imageCount;
    block->imagePaths = std::move(content.imagePaths);
    blocks_.push_back(std::move(block));
  }

  void appendText(std::string text, const Row& row) {
    if (text.empty()) return;
    // Only the very last block is extended. A thought or tool card in between makes the next chunk
    // start a new text block with its own id.
    if (const auto* last = lastBlockAs<AssistantTextBlock>()) {
      auto merged = std::make_shared<AssistantTextBlock>(*last);
      merged->text += text;
      if (!merged->createdAt) merged->createdAt = row.time;
      blocks_.back() = std::move(merged);
      return;
    }
    blocks_.push_back(std::make_shared<AssistantTextBlock>(prefix_ + "assistant-" + row.idOr("assistant-"), row.time,
                                                           std::move(text)));
  }

  void appendThought(std::string text, const Row& row) {
    if (text.empty()) return;
    // Judged on the chunk alone, and before the text is moved into a block below.
    const bool looksTruncated = thoughtTextLooksTruncated(text);
    if (const auto* last = lastBlockAs<ThinkingBlock>()) {
      auto merged = std::make_shared<ThinkingBlock>(*last);
      merged->text += text;
      if (!merged->createdAt) merged->createdAt = row.time;
      // Once any chunk looked cut off, the whole thought stays marked as partial.
      merged->isPartial = last->isPartial || looksTruncated;
      blocks_.back() = std::move(merged);
      return;
    }
    auto block =
        std::make_shared<ThinkingBlock>(prefix_ + "thought-" + row.idOr("thought-"), row.time, std::move(text));
    block->isPartial = looksTruncated;
    blocks_.push_back(std::move(block));
  }

  void addToolCall(const Object& update, const std::optional<Object>& updateMeta, const Row& row) {
    const auto callId = rawString(update, "toolCallId");
    // The first call with an id wins. A second one is ignored, since replacing the card would lose
    // updates already folded into it.
    if (!callId || callId->empty() || toolIndex_.contains(std::string(*callId))) return;
    const auto vendor = updateMeta ? objectMember(*updateMeta, vendorToolKey()) : std::nullopt;
    // Wrapped in a local because Field keeps a reference to an optional object.
    const std::optional<Object> updateObject = update;
    const std::string name =
        firstText({{vendor, "name"}, {updateObject, "tool"}, {updateObject, "title"}}).value_or("Tool");
    const auto fallbackTitle = firstText({{vendor, "label"}, {updateObject, "title"}});
    const auto rawInput = member(update, "rawInput");
    const auto status = member(update, "status");
    const auto locations = member(update, "locations");
    // The details hold only views and pointers into the locals above, which therefore have to stay
    // in scope until grokToolCall() has returned.
    GrokToolCallDetails details{
        .acpKind = rawString(update, "kind"),
        .extensionKind = vendor ? rawString(*vendor, "kind") : std::nullopt,
        .fallbackTitle = fallbackTitle ? std::optional<std::string_view>(*fallbackTitle) : std::nullopt,
        .cwd = cwdView(),
        .status = status ? &*status : nullptr,
        .locations = locations ? &*locations : nullptr,
        .timestamp = row.time,
    };
    auto block = grokToolCall(prefix_ + "tool-" + std::string(*callId), name, rawInput ? &*rawInput : nullptr, details);
    // Taken before the append, when the size is exactly the position the new card will get.
    toolIndex_.emplace(std::string(*callId), blocks_.size());
    blocks_.push_back(std::move(block));
  }

  void updateToolCall(const Object& update) {
    const auto callId = rawString(update, "toolCallId");
    const ToolCallBlock* block = callId ? indexedTool(*callId) : nullptr;
    if (!block) return;
    // The changed copy is finished before the assignment releases the card that block points to.
    // Updates for unknown ids were dropped above.
    blocks_[toolIndex_.at(std::string(*callId))] = applyGrokToolUpdate(*block, update, cwdView());
  }

  void updatePlan(const Object& update, const Row& row) {
    const auto entries = member(update, "entries");
    auto todos = grokTodos(entries ? &*entries : nullptr);
    // An update whose entries are not a list leaves the existing plan card alone. An empty list
    // does update it, to no items.
    if (!todos) return;
    std::string title = todoCountTitle(static_cast<std::int64_t>(todos->size()));
    // Within one turn, later plans rewrite the same card in place, so the chat shows one current
    // plan and not one card per change.
    if (planPosition_) {
      if (const auto* plan = blocks_[*planPosition_]->as<ToolCallBlock>()) {
        ToolCallBlock::Changes changes{.title = std::move(title), .todos = std::move(todos)};
        blocks_[*planPosition_] = plan->copyWith(changes);
        return;
      }
    }
    auto block =
        std::make_shared<ToolCallBlock>(prefix_ + "plan-" + row.idOr(""), row.time, "plan", ToolKind::todo, title);
    block->todos = std::move(todos);
    // Recorded before the append, for the same reason as the tool index.
    planPosition_ = blocks_.size();
    blocks_.push_back(std::move(block));
  }

  void taskBackgrounded(const Object& update) {
    const std::optional<Object> updateObject = update;
    // The card is found by the call id; the task id is tried only when no call id is recorded.
    const auto key = firstText({{updateObject, "tool_call_id"}, {updateObject, "task_id"}});
    const ToolCallBlock* block = key ? indexedTool(*key) : nullptr;
    if (!block) return;
    ToolCallBlock::Changes changes{.backgroundOutputFile = nonEmptyText(updateObject, "output_file"),
                                   .isBackground = true};
    blocks_[toolIndex_.at(*key)] = block->copyWith(changes);
  }

  void taskCompleted(const Object& update) {
    const auto snapshot = objectMember(update, "task_snapshot");
    // The task id is looked up in the index of tool call ids, so a task whose id is not among them
    // changes no card.
    const auto key = snapshot ? rawString(*snapshot, "task_id") : std::nullopt;
    const ToolCallBlock* block = key ? indexedTool(*key) : nullptr;
    if (!block) return;
    const auto exitCode = integerPart(*snapshot, "exit_code");
    const auto output = nonEmptyText(snapshot, "output");
    ToolCallBlock::Changes changes{
        .backgroundDone = true,
        .backgroundOutputFile = nonEmptyText(snapshot, "output_file"),
        .duration = snapshotDuration(*snapshot),
        .exitCode = exitCode,
        .isBackground = true,
        .isTruncated = isTrue(*snapshot, "truncated"),
        .output = output,
        .resultSummary = output,
        .status = exitCode && *exitCode != 0 ? ToolStatus::error : ToolStatus::success,
    };
    blocks_[toolIndex_.at(std::string(*key))] = block->copyWith(changes);
  }

  void startCompact(const Row& row) {
    // A start and a checkpoint can both announce the same compaction; while one is pending,
    // further ones add no second divider.
    if (compactPosition_) return;
    compactPosition_ = blocks_.size();
    blocks_.push_back(
        std::make_shared<DividerBlock>(row.idOr("compact-"), row.time, DividerKind::compact, "Context compacting"));
  }

  void completeCompact(const Object& update, const Row& row) {
    // Adds a divider if no start was seen, which guarantees that the position is set for the line
    // below.
    startCompact(row);
    const ChatBlock& pending = *blocks_[*compactPosition_];
    // Keeps the pending divider's id and, if it had one, its time, so the finished divider takes
    // the same place. The id is copied before the old entry is replaced.
    auto divider = std::make_shared<DividerBlock>(pending.id, pending.createdAt ? pending.createdAt : row.time,
                                                  DividerKind::compact, compactedLabel(update));
    divider->detail = nonEmptyText(update, "summary_preview");
    blocks_[*compactPosition_] = std::move(divider);
    // The next compaction then gets a divider of its own.
    compactPosition_.reset();
  }

  void updateMode(const Object& update, const Row& row) {
    const auto mode = nonEmptyText(update, "currentModeId");
    // Only a change of mode is shown. Nothing is remembered at first, so the first mode reported
    // also adds a divider.
    if (!mode || mode == lastModeId_) return;
    lastModeId_ = mode;
    // A mode that stands for no permission still gets its divider but leaves the last known
    // permission and its time as they were.
    if (const auto permission = permissionOfMode(*mode)) {
      permissionMode_ = std::string(*permission);
      permissionAt_ = row.agentTime;
    }
    blocks_.push_back(
        std::make_shared<DividerBlock>(row.idOr("mode-"), row.agentTime, DividerKind::modelChange, "Mode: " + *mode));
  }

  void addSessionRecap(const Object& update, const Row& row) {
    const auto summary = nonEmptyText(update, "summary");
    if (!summary) return;
    const std::string_view trimmed = trimWhiteSpace(*summary);
    if (trimmed.empty()) return;
    blocks_.push_back(
        std::make_shared<NoticeBlock>(row.idOr("recap-"), row.time, NoticeKind::info, "Recap: " + std::string(trimmed)));
  }

  void addHookFailures(const Object& update, const Row& row) {
    const auto runs = arrayMember(update, "runs");
    if (!runs) return;
    auto text = hookFailureText(*runs);
    if (!text) return;
    blocks_.push_back(std::make_shared<NoticeBlock>(row.idOr("hook-"), row.time, NoticeKind::warning, std::move(*text)));
  }

  // Before the rows: the caller's directory wins, and model and effort come
  // from the later source.
  void mergeSummary() {
    if (!summaryJson_ || isBlank(*summaryJson_)) return;
    try {
      const auto value = decoder_.decode(*summaryJson_, summaryJson_->size());
      const auto summary = value ? asObject(*value) : std::nullopt;
      if (!summary) return;
      // Set before the fields are read, so the second merge also runs if a later field throws.
      summaryRead_ = true;
      const auto info = objectMember(*summary, "info");
      if (!sessionId_) sessionId_ = firstText({{info, "id"}, {summary, "session_id"}});
      if (!cwd_) cwd_ = firstText({{info, "cwd"}, {summary, "git_root_dir"}});
      if (!gitBranch_) {
        // Checked against the directory recorded in the summary itself, not the caller's, because
        // the branch was recorded together with that directory.
        gitBranch_ =
            grokTrustedBranch(nonEmptyText(summary, "head_branch"), nonEmptyText(info, "cwd"),
                              nonEmptyText(summary, "git_root_dir"));
      }
      if (!title_) title_ = firstText({{summary, "generated_title"}, {summary, "session_summary"}});
      // The second key is used only when the first has no value; one that is present but
      // unreadable as a time gives none.
      const auto summaryTime = hasValue(*summary, "updated_at") ? timeMember(summary, "updated_at")
                                                                 : timeMember(summary, "last_active_at");
      // Kept in members for the second merge, which compares them with what the rows reported.
      summaryModel_ = nonEmptyText(summary, "current_model_id");
      summaryEffort_ = nonEmptyText(summary, "reasoning_effort");
      takeIfLater(model_, modelAt_, summaryModel_, summaryTime);
      takeIfLater(effort_, effortAt_, summaryEffort_, summaryTime);
      if (auto profile = nonEmptyText(summary, "sandbox_profile")) sandboxProfile_ = std::move(profile);
      if (!createdAt_) createdAt_ = timeMember(summary, "created_at");
      if (!summaryTime_) summaryTime_ = summaryTime;
      mergeOpenTurnTimes();
    } catch (const std::exception&) {
      // What was taken before the failure stays.
    }
  }

  // After the rows, without decoding the summary again: the rows' session id
  // wins and the other fields only the summary sets, so what remains is a
  // later summary's model and effort and the open turn's times.
  void mergeSummaryAfterRows() {
    if (!summaryRead_) return;
    takeIfLater(model_, modelAt_, summaryModel_, summaryTime_);
    takeIfLater(effort_, effortAt_, summaryEffort_, summaryTime_);
    mergeOpenTurnTimes();
  }

  void mergeOpenTurnTimes() {
    // Reached when the user has spoken in a turn whose rows carried no time: the session's
    // creation time stands in for the start. After a completed turn the flag is false and the
    // start stays empty.
    if (!openTurnStart_) openTurnStart_ = openTurnHasUser_ ? createdAt_ : std::nullopt;
    // Depends on the start chosen just above, so the order of the two lines matters.
    if (!openTurnLastActivity_) openTurnLastActivity_ = openTurnStart_ ? summaryTime_ : std::nullopt;
  }

  static void takeIfLater(std::optional<std::string>& value, std::optional<Instant>& valueAt,
                          const std::optional<std::string>& candidate, const std::optional<Instant>& summaryTime) {
    // A dated value gives way only to a strictly later summary. With both at 10:00 the existing
    // value stays; with the summary at 10:05 the summary's is taken. A value without a time is
    // always open to replacement.
    if (valueAt && !(summaryTime && *summaryTime > *valueAt)) return;
    if (candidate) value = candidate;
    if (value) valueAt = summaryTime;
  }

  template <class T>
  const T* lastBlockAs() const {
    return blocks_.empty() ? nullptr : blocks_.back()->as<T>();
  }

  const ToolCallBlock* indexedTool(std::string_view callId) const {
    // The position stays valid because blocks are only appended or replaced in place. A missing id
    // gives null, which callers take as nothing to do.
    const auto found = toolIndex_.find(std::string(callId));
    return found == toolIndex_.end() ? nullptr : blocks_[found->second]->as<ToolCallBlock>();
  }

  std::optional<std::string_view> cwdView() const {
    // The view points into the member, so it must be used before result() moves the directory out.
    return cwd_ ? std::optional<std::string_view>(*cwd_) : std::nullopt;
  }

  ChatSessionData result() {
    ChatSessionData data;
    data.agent = AgentKind::grok;
    data.sessionId = sessionId_.value_or("unknown");
    data.title = std::move(title_);
    data.cwd = std::move(cwd_);
    data.gitBranch = std::move(gitBranch_);
    data.model = std::move(model_);
    data.modelAt = modelAt_;
    data.thinkingLevel = std::move(effort_);
    data.thinkingLevelAt = effortAt_;
    data.permissionMode = std::move(permissionMode_);
    data.permissionAt = permissionAt_;
    data.sandboxPolicy = std::move(sandboxProfile_);
    data.blocks = makeChatBlockList(std::move(blocks_));
    // Usage is left unset when no row reported a positive total, instead of showing zero.
    if (totalTokens_) data.usage = ChatUsage{.contextTokens = totalTokens_};
    data.truncatedHead = truncatedHead_;
    data.openTurnStart = openTurnStart_;
    data.openTurnLastActivity = openTurnLastActivity_;
    return data;
  }

  bool truncatedHead_;
  // References into the caller's options, not copies.
  const std::string& prefix_;
  const std::optional<std::string>& summaryJson_;
  LineDecoder& decoder_;
  ChatBlocks blocks_;
  // Tool call id to position in blocks_.
  std::unordered_map<std::string, std::size_t> toolIndex_;
  std::unordered_set<std::string> seenEventIds_;
  std::int64_t rowNumber_ = 0;

  std::optional<std::string> sessionId_;
  std::optional<std::string> title_;
  // The base for relative tool paths. Rows never set it; it comes from the caller or, failing
  // that, the summary.
  std::optional<std::string> cwd_;
  std::optional<std::string> gitBranch_;
  std::optional<std::string> model_;
  std::optional<Instant> modelAt_;
  std::optional<std::string> effort_;
  std::optional<Instant> effortAt_;
  std::optional<std::string> permissionMode_;
  std::optional<Instant> permissionAt_;
  std::optional<std::string> sandboxProfile_;
  std::optional<std::int64_t> totalTokens_;
  std::optional<Instant> createdAt_;
  std::optional<Instant> summaryTime_;
  bool summaryRead_ = false;
  std::optional<std::string> summaryModel_;
  std::optional<std::string> summaryEffort_;

  std::optional<Instant> openTurnStart_;
  std::optional<Instant> openTurnLastActivity_;
  bool openTurnHasUser_ = false;
  // Position of the plan card that the current turn rewrites; empty until the turn has one.
  std::optional<std::size_t> planPosition_;
  // Position of the divider for a compaction that has started but not finished.
  std::optional<std::size_t> compactPosition_;
  std::optional<std::string> lastModeId_;
};

}  // namespace

// For a single parse; the other overload lets a caller reuse one decoder across several.
ChatSessionData parseGrokUpdates(std::string_view text, bool truncatedHead, const GrokParseOptions& options) {
  LineDecoder decoder;
  return parseGrokUpdates(text, truncatedHead, options, decoder);
}

ChatSessionData parseGrokUpdates(std::string_view text, bool truncatedHead, const GrokParseOptions& options,
                                 transcript_json::LineDecoder& decoder) {
  return GrokUpdatesParser(truncatedHead, options, decoder).parse(text);
}

// A branch is reported only if it plausibly belongs to the session's directory. With root "/w/app"
// and directory "/w/other" the result is none. If either path is missing or blank there is nothing
// to contradict the branch, so it is returned, trimmed.
std::optional<std::string> grokTrustedBranch(const std::optional<std::string>& headBranch,
                                             const std::optional<std::string>& cwd,
                                             const std::optional<std::string>& gitRoot) {
  if (!headBranch) return std::nullopt;
  const std::string_view branch = trimWhiteSpace(*headBranch);
  if (branch.empty()) return std::nullopt;
  const std::string_view root = gitRoot ? trimWhiteSpace(*gitRoot) : std::string_view();
  const std::string_view directory = cwd ? trimWhiteSpace(*cwd) : std::string_view();
  if (root.empty() || directory.empty() || pathIsWithin(directory, root)) return std::string(branch);
  return std::nullopt;
}

}  // namespace vessa
