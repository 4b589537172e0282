// Tool results of Claude transcripts: the completion of each call's card by
// its result, and the background shells and asynchronous sub-agents that keep
// running after their call returned.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text/regex.h"
#include "core/text/text_search.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/chat/chat_tool_title_formatter.h"
#include "domain/chat/claude/claude_tool_cards.h"
#include "domain/chat/claude/claude_transcript_parser_state.h"

namespace vessa::claude_parser {
namespace {

namespace tj = transcript_json;

// Built once, on the first call, and then shared. Group 1 is the task id: "Successfully stopped
// task: b1_x-2." yields "b1_x-2", since the full stop is outside the character class.
const Regex& stopConfirmationRe() {
  static const Regex re(R"(Successfully stopped task: ([A-Za-z0-9_-]+))");
  return re;
}

// Group 1 is the id a background start announces, with or without space after the colon. The
// phrase is common enough to turn up in ordinary output, so the caller decides when it may be
// trusted as a task id.
const Regex& bgTaskIdRe() {
  static const Regex re(R"(with ID:\s*([A-Za-z0-9_-]+))");
  return re;
}

// The path is matched lazily up to white space or the end of the text, leaving out one closing
// full stop: "written to: /tmp/a.out. Next" yields "/tmp/a.out". A path that contains a space is
// cut at that space.
const Regex& bgOutputFileRe() {
  static const Regex re(R"(Output is being written to:\s*(\S+?)\.?(?:\s|$))");
  return re;
}

// Gives none both for no match and for a group that took no part in the match. The group is
// copied, so the result does not depend on the lifetime of `text`.
std::optional<std::string> firstGroup(const Regex& re, std::string_view text) {
  const auto match = re.match(text);
  if (!match) return std::nullopt;
  const auto group = match->group(1);
  return group ? std::optional<std::string>(std::string(*group)) : std::nullopt;
}

// The first text that has a match wins; the second is the unstripped form.
std::optional<std::string> firstGroupIn(const Regex& re, std::string_view text, std::string_view fallback) {
  if (auto found = firstGroup(re, text)) return found;
  return firstGroup(re, fallback);
}

// Output of a result: at most 4000 units, and whether more was there.
struct BoundedOutput {
  std::string text;
  bool isTruncated;
};

BoundedOutput boundOutput(std::string_view text) {
  // utf16Truncate returns a text no longer than the limit in bytes, which is
  // no longer in units, as it is.
  const std::string_view head = utf16Truncate(text, kOutputLimit);
  // Both sizes are in bytes. The head is either the whole text or a shorter start of it, so a
  // smaller size is enough to tell that something was cut.
  return {std::string(head), head.size() < text.size()};
}

// A multi-select answer arrives as a list of the chosen labels.
std::optional<std::string> answerText(const std::optional<Element>& value) {
  if (!value) return std::nullopt;
  if (auto text = tj::payloadString(*value)) {
    // An empty answer counts as no answer, as does a list that yields no labels below.
    return text->empty() ? std::nullopt : std::move(text);
  }
  const auto list = tj::asArray(*value);
  if (!list) return std::nullopt;
  std::vector<std::string> choices;
  for (const Element member : *list) {
    auto choice = tj::payloadString(member);
    // Empty labels are dropped before joining, so ["Red", "", "Blue"] gives "Red, Blue" with no
    // doubled comma.
    if (choice && !choice->empty()) choices.push_back(std::move(*choice));
  }
  if (choices.empty()) return std::nullopt;
  return joined(choices, ", ");
}

// Answers are keyed by the question's full text. Once `answers` is an object, each question's
// answer is overwritten, with none where the object has no usable entry for it; if it is no
// object, the questions come back unchanged.
std::vector<QuestionItem> mergeQuestionAnswers(std::vector<QuestionItem> questions,
                                               const std::optional<Element>& answers) {
  const auto byQuestion = answers ? tj::asObject(*answers) : std::nullopt;
  if (!byQuestion) return questions;
  for (auto& question : questions) question.answer = answerText(tj::member(*byQuestion, question.question));
  return questions;
}

// Rebuilds unified diff text from the hunks. Old start 3 with 2 lines and new start 3 with 4 lines
// gives the header "@@ -3,2 +3,4 @@". The hunk's lines follow as they stand; no "+" or "-" is
// added here.
std::optional<std::string> diffFromStructuredPatch(const std::optional<Element>& value) {
  const auto hunks = value ? tj::asArray(*value) : std::nullopt;
  if (!hunks) return std::nullopt;
  // Members are written as they stand, a missing one as "null".
  const auto plain = [](const Object& object, std::string_view key) {
    return tj::textForm(object, key).value_or("null");
  };
  std::vector<std::string> lines;
  for (const Element element : *hunks) {
    const auto hunk = tj::asObject(element);
    // An element that is no object is skipped whole, so one bad hunk does not cost the others.
    if (!hunk) continue;
    lines.push_back("@@ -" + plain(*hunk, "oldStart") + "," + plain(*hunk, "oldLines") + " +" +
                    plain(*hunk, "newStart") + "," + plain(*hunk, "newLines") + " @@");
    if (const auto hunkLines = tj::arrayMember(*hunk, "lines")) {
      for (const Element line : *hunkLines) lines.push_back(tj::textForm(line).value_or("null"));
    }
  }
  auto diff = joined(lines, "\n");
  // An empty hunk list yields none instead of an empty diff.
  if (diff.empty()) return std::nullopt;
  return diff;
}

// Tries "totalDurationMs", then "durationMs" if the first is missing or null, then
// "durationSeconds". Seconds are also read when the milliseconds value has no integer part to
// give, but a value out of range ends the search with none.
std::optional<ChatDuration> durationOf(const Object& object) {
  // Past a few centuries a duration is corrupt, and in microseconds it would
  // not fit.
  constexpr double kMaxMilliseconds = 1e13;
  const auto total = tj::member(object, "totalDurationMs");
  const auto milliseconds = total && !total->is_null() ? total : tj::member(object, "durationMs");
  if (milliseconds) {
    if (const auto whole = tj::asIntegerPart(*milliseconds)) {
      // Converted to double before taking the absolute value, because the absolute value of the
      // smallest 64-bit integer does not fit its own type.
      if (std::abs(static_cast<double>(*whole)) > kMaxMilliseconds) return std::nullopt;
      return std::chrono::milliseconds(*whole);
    }
  }
  if (const auto seconds = tj::numberMember(object, "durationSeconds")) {
    // Written as a negated "within range" so that NaN, which fails every comparison, is rejected
    // as well; it must not reach the integer cast below.
    if (!(std::abs(*seconds * 1000) <= kMaxMilliseconds)) return std::nullopt;
    // The cast cuts towards zero: 1.2345 seconds becomes 1234 milliseconds.
    return std::chrono::milliseconds(static_cast<std::int64_t>(*seconds * 1000));
  }
  return std::nullopt;
}

bool isBackgroundShell(const ToolCallBlock& block) { return block.kind == ToolKind::shell && block.isBackground; }

// Null when the index is past the end or the block there is no tool call. The pointer does not
// keep the block alive: do not use it after that place in the list has been replaced.
const ToolCallBlock* toolAt(const ChatBlocks& blocks, std::size_t index) {
  return index < blocks.size() ? blocks[index]->as<ToolCallBlock>() : nullptr;
}

}  // namespace

// Adds the card for one call and records its place under the call's id, which is how
// resolveToolResult and resolveBackgroundNotification find it later.
void TranscriptParser::emitToolUse(const Object& item, const IndexedObject& entry, std::optional<Instant> time) {
  const auto rawId = tj::rawString(item, "id");
  std::string id = rawId ? std::string(*rawId) : "L" + std::to_string(lineNumber) + "-tool";
  auto directory = tj::payloadString(entry, "cwd");
  const std::string name = tj::payloadString(item, "name").value_or("unknown");
  auto block = std::make_shared<ToolCallBlock>(id, time, name, ToolKind::other, std::string());
  // Fills in the kind and the background flag, so it has to run before isBackgroundShell is asked
  // below. The entry's own directory goes before the session's.
  describeToolCall(name, tj::member(item, "input"), directory ? directory : facts.cwd, *block);

  // Taken before the append, the list's size is the index the new block will get.
  toolIndexById.set(id, blocks.size());
  // The start time is kept now because a background shell's result arrives while the task still
  // runs; the stop or notification that ends the task closes the interval from this time.
  if (isBackgroundShell(*block) && time) backgroundStartById.set(id, *time);
  append(std::move(block));
}

void TranscriptParser::resolveToolResult(const IndexedObject& entry, const Object& item) {
  const auto rawUseId = tj::rawString(item, "tool_use_id");
  if (!rawUseId) return;
  // Viewed in the line, which outlives this call.
  const std::string_view useId = *rawUseId;
  const std::size_t* found = toolIndexById.find(useId);
  if (found == nullptr) {
    // The call lies in an older segment: tell it how the call ended. A
    // shell result marked interrupted ends its call in error. Results are
    // entries with a uuid; one without is read again by any parse.
    const auto uuid = tj::rawString(entry, "uuid");
    if (!uuid || uuid->empty()) return;
    const auto result = tj::member(entry, "toolUseResult");
    const auto resultObject = result ? tj::asObject(*result) : std::nullopt;
    const bool failed = tj::isTrue(item, "is_error") || (resultObject && tj::isTrue(*resultObject, "interrupted"));
    // A repeated result takes the place of the earlier one, so an id occurs once in the list, with
    // its latest status.
    std::erase_if(unmatchedResults, [&](const auto& earlier) { return earlier.first == useId; });
    unmatchedResults.emplace_back(useId, failed ? ToolStatus::error : ToolStatus::success);
    return;
  }
  if (!toolAt(blocks, *found)) return;
  const std::size_t index = *found;
  const auto time = entryTime;

  const bool isError = tj::isTrue(item, "is_error");
  const auto contentValue = tj::member(item, "content");
  // Results run to megabytes: their text is read where it lies unless
  // stripping or the cut changes it.
  std::string textStorage;
  const std::string_view text = contentTextIn(contentValue, textStorage);
  // Most results are no stop confirmation; skip the regex on long outputs,
  // and the search too while no background task could be stopped.
  if (!backgroundIndexByTaskId.empty() && containsText(text, "Successfully stopped task: ")) {
    if (const auto stopped = firstGroup(stopConfirmationRe(), text)) resolveBackgroundStop(*stopped, time);
  }

  // The stop above may have replaced a block; read this one afterwards, and
  // hold it, since the branches below may replace it too.
  ChatBlockPtr held = blocks[index];
  const ToolCallBlock& block = *held->as<ToolCallBlock>();
  const auto result = tj::member(entry, "toolUseResult");
  const auto resultObject = result ? tj::asObject(*result) : std::nullopt;
  std::string resultStorage;
  // `resultString` may point into `resultStorage`, so the storage has to live as long as the view
  // is used below.
  const auto resultString = result ? tj::payloadView(*result, resultStorage) : std::nullopt;

  // The same starting point for each kind: finished, not cut, no image. The branches below
  // override what their kind knows better.
  ToolCallBlock::Changes changes;
  changes.status = isError ? ToolStatus::error : ToolStatus::success;
  changes.isTruncated = false;
  changes.isImage = false;
  if (resultObject) {
    changes.duration = durationOf(*resultObject);
    changes.exitCode = tj::exactInteger(*resultObject, "exitCode");
  }
  const auto setBoundedOutput = [&changes](std::string_view from) {
    // Empty text leaves the output unset instead of setting it to an empty string.
    if (from.empty()) return;
    auto bounded = boundOutput(from);
    changes.output = std::move(bounded.text);
    changes.isTruncated = bounded.isTruncated;
  };
  bool makeBackground = false;

  if (isError) {
    // A failed call is handled alike for each kind: its text, or the plain string result if there
    // is no text, becomes the output. Escapes go before the cut so that they do not use up the
    // limit.
    const std::string stripped = stripAnsi(text.empty() ? resultString.value_or("") : text);
    auto bounded = boundOutput(stripped);
    changes.output = std::move(bounded.text);
    changes.isTruncated = bounded.isTruncated;
  } else {
    switch (block.kind) {
      case ToolKind::shell: {
        // Outputs run to megabytes and only their head is kept: each is
        // read where it lies unless the payload cut or escapes change it.
        std::string shellStorage;
        // Owns the streams that had to be cut; `streams` only views them, so this must outlive
        // `shellText`.
        std::string cutStreams[2];
        std::string_view shellText;
        if (resultObject) {
          std::string_view streams[2];
          std::size_t count = 0;
          for (const std::string_view key : {"stdout", "stderr"}) {
            const auto raw = tj::rawString(*resultObject, key);
            if (!raw) continue;
            std::string_view stream = *raw;
            if (stream.size() > kChatTextPayloadLimit) {
              // `count` moves on only for a stream that is kept, so a blank stdout leaves its slot
              // free for stderr and no kept view is overwritten.
              cutStreams[count] = *tj::payloadString(*resultObject, key);
              stream = cutStreams[count];
            }
            if (!isBlank(stream)) streams[count++] = stream;
          }
          if (count == 2) {
            // Standard output comes first, then one line feed, then standard error: "ok" and
            // "warn" give "ok\nwarn". A blank stream was dropped above, so a lone stream is shown
            // without an added line feed.
            shellStorage.reserve(streams[0].size() + 1 + streams[1].size());
            shellStorage.append(streams[0]).append("\n").append(streams[1]);
            shellText = shellStorage;
          } else if (count == 1) {
            shellText = streams[0];
          }
          // An interrupted command counts as failed although the result itself is not marked as an
          // error.
          if (tj::isTrue(*resultObject, "interrupted")) changes.status = ToolStatus::error;
        } else {
          shellText = resultString ? *resultString : text;
        }
        std::string strippedStorage;
        std::string_view stripped = shellText;
        // Only output that holds an escape character is copied for stripping; other output stays a
        // view.
        if (shellText.find('\x1B') != std::string_view::npos) {
          strippedStorage = stripAnsi(shellText);
          stripped = strippedStorage;
        }
        auto bounded = boundOutput(stripped);
        changes.output = std::move(bounded.text);
        changes.isTruncated = bounded.isTruncated;

        std::optional<std::string> taskId;
        if (resultObject) taskId = tj::payloadString(*resultObject, "backgroundTaskId");
        // Only a call already started in the background may take its task
        // id from the text: a foreground command can print "with ID:" too.
        if (!taskId && block.isBackground) taskId = firstGroupIn(bgTaskIdRe(), stripped, text);
        // For a call that did not start in the background, `taskId` can only come from the
        // result's own field, so that field alone moves a foreground call to the background.
        makeBackground = !block.isBackground && taskId;
        if (block.isBackground || makeBackground) {
          // A later stop names the task and not the call, so both the block's index and its start
          // time are filed under the task id too.
          if (taskId) {
            backgroundIndexByTaskId.set(*taskId, index);
            if (const Instant* start = backgroundStartById.find(useId)) backgroundStartById.set(*taskId, *start);
          }
          if (auto outputFile = firstGroupIn(bgOutputFileRe(), stripped, text)) {
            // The pattern leaves out one full stop; this removes a second. "a.log.." is matched as
            // "a.log." and becomes "a.log".
            if (outputFile->ends_with('.')) outputFile->pop_back();
            changes.backgroundOutputFile = std::move(outputFile);
          }
        }
        break;
      }
      case ToolKind::fileEdit:
        if (resultObject) changes.diffUnified = diffFromStructuredPatch(tj::member(*resultObject, "structuredPatch"));
        break;
      case ToolKind::fileRead: {
        const auto file = resultObject ? tj::objectMember(*resultObject, "file") : std::nullopt;
        if (const auto lines = file ? tj::integerPart(*file, "numLines") : std::nullopt) {
          changes.subtitle = std::to_string(*lines) + " lines";
        }
        setBoundedOutput(text);
        // Images are looked for only when the result has no text; a read that returned text is
        // shown as text.
        if (text.empty()) {
          const auto content = contentValue ? tj::asArray(*contentValue) : std::nullopt;
          if (content) {
            for (const Element part : *content) {
              const auto object = tj::asObject(part);
              if (object && tj::rawString(*object, "type") == "image") changes.isImage = true;
            }
          }
        }
        break;
      }
      // These kinds keep the card their call made; the result adds just the status, duration and
      // exit code.
      case ToolKind::fileSearch:
      case ToolKind::webSearch:
      case ToolKind::plan:
        break;
      case ToolKind::todo: {
        // A list already on the card wins over one in the result. Noted before any replacement,
        // since it also decides below whether the plain text is shown.
        const bool hadTodos = block.todos.has_value();
        bool replaced = false;
        if (resultObject) {
          if (!hadTodos) {
            for (const std::string_view key : {"newTodos", "todos", "content"}) {
              if (!tj::hasValue(*resultObject, key)) continue;
              if (auto todos = todosFromList(tj::member(*resultObject, key))) {
                ToolCallBlock::Changes withTodos;
                withTodos.todos = std::move(todos);
                replaceAt(index, block.copyWith(withTodos));
                replaced = true;
              }
              break;
            }
          }
          if (!replaced) {
            if (const auto change = tj::objectMember(*resultObject, "statusChange")) {
              // Without a list to show, a change is put in words: "status: pending → completed",
              // or for changed fields "updated: status, owner".
              changes.resultSummary = "status: " + tj::textForm(*change, "from").value_or("") + " → " +
                                      tj::textForm(*change, "to").value_or("");
            } else if (const auto fields = tj::arrayMember(*resultObject, "updatedFields")) {
              std::vector<std::string> names;
              for (const Element field : *fields) names.push_back(tj::textForm(field).value_or(""));
              if (auto list = joined(names, ", "); !list.empty()) changes.resultSummary = "updated: " + list;
            }
          }
        }
        // Plain text is the last resort, for a card with neither a list nor a summary.
        if (!hadTodos && !replaced && !changes.resultSummary) setBoundedOutput(text);
        break;
      }
      case ToolKind::subagent: {
        if (!resultObject) {
          if (!text.empty()) changes.resultSummary = truncateText(text, kSummaryLimit);
          break;
        }
        changes.agentId = tj::payloadString(*resultObject, "agentId");
        changes.agentType = tj::payloadString(*resultObject, "agentType");
        changes.toolUseCount = tj::integerPart(*resultObject, "totalToolUseCount");
        changes.tokenCount = tj::integerPart(*resultObject, "totalTokens");
        const std::string resumed = tj::payloadString(*resultObject, "resumedAgentId").value_or("");
        // The resumed agent's id only fills in when the result names no agent id itself.
        if (!resumed.empty() && !changes.agentId) changes.agentId = resumed;
        if (tj::rawString(*resultObject, "status") == "async_launched" || tj::isTrue(*resultObject, "isAsync") ||
            !resumed.empty()) {
          // Async agents share the index of background tasks, so a notification that carries only
          // a task id can still find this card.
          if (changes.agentId) backgroundIndexByTaskId.set(*changes.agentId, index);
          // More than a label: resolveBackgroundNotification recognises an async sub-agent by
          // exactly this subtitle. Changing the word here alone would leave such cards without
          // their completion and summary.
          changes.subtitle = "async";
        } else if (auto summary = contentText(tj::member(*resultObject, "content")); !summary.empty()) {
          changes.resultSummary = truncateText(summary, kSummaryLimit);
        }
        break;
      }
      case ToolKind::webFetch: {
        const auto fetched = resultObject ? tj::payloadString(*resultObject, "result") : std::nullopt;
        if (fetched && !fetched->empty()) changes.resultSummary = truncateText(*fetched, kSummaryLimit);
        break;
      }
      case ToolKind::question:
        if (block.questions && resultObject) {
          ToolCallBlock::Changes answered;
          // The questions come from the call and the answers from the result; the status is
          // applied afterwards to the replaced block.
          answered.questions = mergeQuestionAnswers(*block.questions, tj::member(*resultObject, "answers"));
          replaceAt(index, block.copyWith(answered));
        }
        break;
      case ToolKind::attachment: {
        const auto attachments = resultObject ? tj::arrayMember(*resultObject, "attachments") : std::nullopt;
        bool foundImage = false;
        if (attachments) {
          for (const Element attachment : *attachments) {
            const auto object = tj::asObject(attachment);
            if (!object || !tj::isTrue(*object, "isImage")) continue;
            auto path = tj::payloadString(*object, "path");
            if (!path || path->empty()) continue;
            // The first image that has a path becomes the card's file, and the result text is then
            // not shown. Without one, the case goes on as plain text below.
            changes.filePath = std::move(path);
            changes.isImage = true;
            foundImage = true;
            break;
          }
        }
        if (foundImage) break;
        [[fallthrough]];
      }
      case ToolKind::mcp:
      case ToolKind::skill:
      case ToolKind::wakeup:
      case ToolKind::other:
        // A plain string in "toolUseResult" is preferred to the message content; with an object
        // there, the content is used.
        setBoundedOutput(!resultObject && resultString ? *resultString : text);
        break;
    }
  }

  // `block` may be stale after a replacement above; let go of it, so the
  // block the list holds can be changed where it stands.
  held.reset();
  changeToolBlock(blocks[index], std::move(changes));
  // Applied after the result's own changes, as the card was still a foreground call while those
  // were worked out.
  if (makeBackground) {
    ToolCallBlock::Changes background;
    background.isBackground = true;
    background.subtitle = "background";
    changeToolBlock(blocks[index], std::move(background));
  }
}

// Ends a background task that was stopped on request. Unknown task ids and cards not in the
// background, which includes async sub-agents without that flag, are left alone.
void TranscriptParser::resolveBackgroundStop(const std::string& taskId, std::optional<Instant> time) {
  const std::size_t* found = backgroundIndexByTaskId.find(taskId);
  if (found == nullptr) return;
  const ToolCallBlock* block = toolAt(blocks, *found);
  if (!block || !block->isBackground) return;

  const Instant* start = backgroundStartById.find(taskId);
  // Without both times, or with an end before the start, no interval is recorded, yet the card is
  // still marked done below.
  if (time && start && *time >= *start) {
    std::string intervalId = "claude-background-" + block->id;
    // The id is built from the block's id here and in resolveBackgroundNotification alike, so a
    // task that is both stopped and notified counts once, with the end that was met first.
    if (recordedWorktimeIds.insert(intervalId).second) {
      worktimeIntervals.push_back({*start, *time, WorktimeKind::background, std::move(intervalId)});
    }
  }
  if (!block->backgroundDone) {
    ToolCallBlock::Changes done;
    done.backgroundDone = true;
    // `block` may be gone after this replacement, so its id and flags are read before it.
    replaceAt(*found, block->copyWith(done));
  }
}

// Ends a background shell or async sub-agent from the tags in a notification's text. The call id
// is tried first, then the task id; if neither leads to a tool card, nothing changes.
void TranscriptParser::resolveBackgroundNotification(std::string_view text, std::optional<Instant> time) {
  const auto tag = [text](std::string_view name) -> std::optional<std::string> {
    const auto value = extractTag(text, name);
    return value ? std::optional<std::string>(std::string(trimWhiteSpace(*value))) : std::nullopt;
  };
  const auto useId = tag("tool-use-id");
  const auto taskId = tag("task-id");

  std::optional<std::size_t> index;
  if (useId) {
    if (const std::size_t* found = toolIndexById.find(*useId)) index = *found;
  }
  if (!index && taskId) {
    if (const std::size_t* found = backgroundIndexByTaskId.find(*taskId)) index = *found;
  }
  const ToolCallBlock* block = index ? toolAt(blocks, *index) : nullptr;
  if (!block) return;

  std::optional<Instant> start;
  // Looked up apart from the card, since the start may be filed under the call id, the task id or
  // both.
  for (const auto& key : {useId, taskId}) {
    if (!key) continue;
    if (const Instant* found = backgroundStartById.find(*key)) {
      start = *found;
      break;
    }
  }
  if (time && start && *time >= *start) {
    std::string intervalId = "claude-background-" + block->id;
    if (recordedWorktimeIds.insert(intervalId).second) {
      worktimeIntervals.push_back({*start, *time, WorktimeKind::background, std::move(intervalId)});
    }
  }

  auto outputFile = tag("output-file");
  // A path the card already has is kept, and an empty tag counts as none.
  if (block->backgroundOutputFile || (outputFile && outputFile->empty())) outputFile.reset();

  ToolCallBlock::Changes changes;
  changes.backgroundDone = true;
  changes.backgroundOutputFile = std::move(outputFile);
  if (block->isBackground) {
    replaceAt(*index, block->copyWith(std::move(changes)));
  } else if (block->kind == ToolKind::subagent && block->subtitle == "async") {
    // Only the first notification may supply the summary, and only while the card has none, so a
    // repeated notification does not overwrite what is shown.
    const auto summary = block->backgroundDone ? std::nullopt : tag("summary");
    if (summary && !summary->empty() && isBlank(block->resultSummary.value_or(""))) {
      changes.resultSummary = truncateText(*summary, kSummaryLimit);
    }
    replaceAt(*index, block->copyWith(std::move(changes)));
  }
}

}  // namespace vessa::claude_parser
