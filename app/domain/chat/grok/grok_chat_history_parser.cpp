/*
 * Builds one ChatSessionData from a history of one JSON row per line and an optional summary JSON.
 * The constructor reads the summary first, because tool calls built later need the directory it
 * may name; run() then decodes line by line and hands each row to the reader for its type. Readers
 * append to one block list, and later rows also rework earlier entries: a tool result replaces its
 * call's block, reasoning extends a thought just before it, and further work marks earlier
 * assistant text as commentary. Once all rows are in, the summary settles model and effort, and
 * the blocks are moved into the result.
 */
#include "domain/chat/grok/grok_chat_history_parser.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/base/errors.h"
#include "core/text/text_trim.h"
#include "domain/chat/grok/grok_chat_history_text.h"
#include "domain/chat/grok/grok_tool_mapper.h"
#include "domain/chat/parsing/transcript_json.h"

namespace vessa {
namespace {

namespace json = transcript_json;

// Only a non-empty string counts.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  // An empty text is turned into none here, so callers can chain fallbacks on presence alone.
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// A missing object passes through as none, which lets a caller ask an optional section such as
// "info" for a key without checking for it first.
std::optional<std::string> nonEmptyString(const std::optional<json::Object>& object, std::string_view key) {
  return object ? nonEmpty(json::payloadString(*object, key)) : std::nullopt;
}

// All candidates are computed before the call, so their order sets only the priority.
std::optional<std::string> firstString(std::initializer_list<std::optional<std::string>> candidates) {
  for (const auto& candidate : candidates) {
    if (candidate) return candidate;
  }
  return std::nullopt;
}

// Texts are ISO-8601, numbers epoch milliseconds; both shown in local time.
// A number past the representable range throws, which drops the line.
std::optional<Instant> dateTime(const std::optional<json::Element>& value) {
  if (!value) return std::nullopt;
  if (const auto text = json::rawString(*value)) {
    const auto parsed = Instant::parseIso8601(*text);
    // Text that does not parse gives none and keeps the row, unlike a number out of range, which
    // throws.
    return parsed ? std::optional(parsed->toLocal()) : std::nullopt;
  }
  const auto milliseconds = json::asIntegerPart(*value);
  if (!milliseconds) return std::nullopt;
  return Instant::fromMillisecondsSinceEpoch(*milliseconds);
}

// The first key's time, or the second's when the first is absent or null.
std::optional<Instant> dateTime(const json::Object& object, std::string_view key, std::string_view fallbackKey) {
  // A first key that holds unreadable text still counts as present: the result is none and the
  // fallback key is not tried.
  return dateTime(json::member(object, json::hasValue(object, key) ? key : fallbackKey));
}

// Serves one parse: run() moves the blocks out, after which the positions in toolIndex_ mean
// nothing.
class GrokChatHistoryParser {
 public:
  GrokChatHistoryParser(std::string_view text, bool truncatedHead, const GrokParseOptions& options)
      : text_(text), truncatedHead_(truncatedHead), prefix_(options.blockIdPrefix), directory_(options.cwd) {
    if (options.summaryJson && !isBlank(*options.summaryJson)) readSummary(*options.summaryJson);
  }

  ChatSessionData run() {
    std::size_t rowNumber = 0;
    json::forEachLine(text_, [&](std::string_view line) {
      // Counted before decoding, so a line that yields no row still uses up a number. Block ids
      // carry this number: if the second line is broken, a prompt on the third still gets an id
      // ending in "user-user-3".
      ++rowNumber;
      // The second argument is the number of readable bytes from the line's start to the end of
      // the whole text, not the line's length. For a text of 1000 bytes and a line starting at 900
      // it is 100.
      const auto value = decoder_.decode(line, text_.size() - static_cast<std::size_t>(line.data() - text_.data()));
      if (!value) return;
      const auto row = json::asObject(*value);
      if (!row) return;
      try {
        readRow(*row, rowNumber);
      } catch (const AppError&) {
        // A value out of range (a time, a number) in one row: the rest of the chat is still good.
      }
    });
    // Has to wait for the last row, since any assistant row can still change the model, the effort
    // or their times.
    settleFromSummary();
    return data();
  }

 private:
  void readSummary(const std::string& text) {
    const auto parsed = summaryParser_.parse(text);
    if (parsed.error() != simdjson::SUCCESS) return;
    const auto summary = json::asObject(parsed.value_unsafe());
    if (!summary) return;
    const auto info = json::objectMember(*summary, "info");
    // The id inside "info" comes before the top-level one. Without "info" the first candidate is
    // none and "session_id" decides.
    sessionId_ = firstString({nonEmptyString(info, "id"), nonEmptyString(summary, "session_id")});
    const auto infoCwd = nonEmptyString(info, "cwd");
    const auto gitRoot = nonEmptyString(summary, "git_root_dir");
    // Unlike the updates stream, the summary's directory wins over the caller's.
    if (auto directory = firstString({infoCwd, gitRoot})) directory_ = std::move(directory);
    gitBranch_ = grokTrustedBranch(nonEmptyString(summary, "head_branch"), infoCwd, gitRoot);
    title_ = firstString({nonEmptyString(summary, "generated_title"), nonEmptyString(summary, "session_summary")});
    summaryModel_ = nonEmptyString(summary, "current_model_id");
    summaryEffort_ = nonEmptyString(summary, "reasoning_effort");
    try {
      summaryTime_ = dateTime(*summary, "updated_at", "last_active_at");
    } catch (const AppError&) {
      // A time out of range ends the reading; what came before it stays.
      return;
    }
    sandboxProfile_ = nonEmptyString(summary, "sandbox_profile");
  }

  void readRow(const json::Object& row, std::size_t rowNumber) {
    // A row without a text "type", or with one not listed below, changes nothing.
    const auto type = json::rawString(row, "type");
    if (!type) return;
    if (*type == "user") {
      readUser(row, rowNumber);
    } else if (*type == "reasoning") {
      readReasoning(row, rowNumber);
    } else if (*type == "assistant") {
      readAssistant(row, rowNumber);
    } else if (*type == "tool_result") {
      readToolResult(row);
    } else if (*type == "backend_tool_call") {
      readBackendToolCall(row, rowNumber);
    }
  }

  void readUser(const json::Object& row, std::size_t rowNumber) {
    // Instructions and interjections the CLI injects carry a reason and no prompt index.
    if (json::member(row, "synthetic_reason") || !json::member(row, "prompt_index")) return;
    const auto contentValue = json::member(row, "content");
    GrokUserContent content;
    std::string text;
    if (contentValue) {
      content = grokUserContent(*contentValue);
      text = grokChatHistoryUserText(*contentValue).value_or("");
    }
    // A prompt of images alone is kept with an empty text; one with neither text nor images makes
    // no block.
    if (text.empty() && content.imageCount <= 0) return;
    auto block = std::make_shared<UserTextBlock>(prefix_ + "user-user-" + std::to_string(rowNumber), std::nullopt,
                                                 std::move(text));
    block->imageCount = content.imageCount;
    block->imagePaths = std::move(content.imagePaths);
    blocks_.push_back(std::move(block));
  }

  void readReasoning(const json::Object& row, std::size_t rowNumber) {
    // Done before the summary is looked at: reasoning that shows no text still proves that the
    // turn went on after the last assistant text.
    markLatestAssistantCommentary();
    const auto summary = json::arrayMember(row, "summary");
    if (!summary) return;
    // Any non-empty encrypted_content makes the thought partial, however complete its readable
    // text looks.
    const bool partial = !json::rawString(row, "encrypted_content").value_or("").empty();
    std::string text;
    // A flag and not text.empty(), so that an empty first part still counts as a line: "a" and "b"
    // give "a\nb", while "" and "b" give "\nb".
    bool first = true;
    for (const json::Element item : *summary) {
      const auto part = json::asObject(item);
      if (!part || json::rawString(*part, "type") != "summary_text") continue;
      const auto partText = json::payloadString(*part, "text");
      if (!partText) continue;
      if (!first) text += '\n';
      text += *partText;
      first = false;
    }
    appendThought(std::move(text), partial, rowNumber);
  }

  void readAssistant(const json::Object& row, std::size_t rowNumber) {
    // Read before any state changes. A time out of range throws here, so such a row leaves no
    // model, effort or block behind.
    const auto rowTime = dateTime(row, "timestamp", "created_at");
    if (auto model = nonEmpty(json::payloadString(row, "model_id"))) {
      model_ = std::move(model);
      // Set together with the model even when the row has no time; keeping an older row's time
      // would date the new model wrongly when the summary is weighed against it.
      modelAt_ = rowTime;
    }
    if (auto effort = nonEmpty(json::payloadString(row, "reasoning_effort"))) {
      effort_ = std::move(effort);
      effortAt_ = rowTime;
    }
    const auto calls = json::arrayMember(row, "tool_calls");
    const bool hasTools = calls && calls->size() > 0;
    // Must run before this row's own text is appended. The marking stops at the newest assistant
    // text, so afterwards it would find this row's text and leave the earlier one unmarked. The
    // row's own text gets its flag from hasTools below.
    if (hasTools) markLatestAssistantCommentary();
    if (auto content = nonEmpty(json::payloadString(row, "content"))) {
      auto block = std::make_shared<AssistantTextBlock>(prefix_ + "assistant-assistant-" + std::to_string(rowNumber),
                                                        std::nullopt, std::move(*content));
      block->isCommentary = hasTools;
      blocks_.push_back(std::move(block));
    }
    if (!calls) return;
    for (const json::Element item : *calls) {
      const auto call = json::asObject(item);
      if (!call) continue;
      const auto id = json::rawString(*call, "id");
      // A call without an id could never be matched to a result, and for a repeated id the first
      // call stands, so each id has one block.
      if (!id || id->empty() || toolIndex_.contains(std::string(*id))) continue;
      const std::string name = nonEmpty(json::payloadString(*call, "name")).value_or("Tool");
      // The decoded value may live in ownParser_, which the next call in this loop reuses; it is
      // good only until then.
      const auto arguments = decodeArguments(json::member(*call, "arguments"));
      GrokToolCallDetails details;
      if (directory_) details.cwd = *directory_;
      auto block = grokToolCall(takeToolBlockId(prefix_ + "tool-" + std::string(*id), rowNumber), name,
                                arguments ? &*arguments : nullptr, details);
      // Taken before the push, so the current size is the position the new block is about to get:
      // with four blocks in the list it is 4.
      toolIndex_.emplace(std::string(*id), blocks_.size());
      blocks_.push_back(std::move(block));
    }
  }

  void readToolResult(const json::Object& row) {
    markLatestAssistantCommentary();
    const auto callId = json::rawString(row, "tool_call_id");
    if (!callId) return;
    const auto found = toolIndex_.find(std::string(*callId));
    // A result whose call is not in the text is dropped; it has already marked the latest text as
    // commentary.
    if (found == toolIndex_.end()) return;
    const auto* tool = blocks_[found->second]->as<ToolCallBlock>();
    if (tool == nullptr) return;
    // The new block takes the same position, so the index stays right and another result for this
    // call would build on this one.
    blocks_[found->second] = applyGrokHistoryResult(*tool, row);
  }

  void readBackendToolCall(const json::Object& row, std::size_t rowNumber) {
    markLatestAssistantCommentary();
    const auto kind = json::objectMember(row, "kind");
    // Other kinds of backend call make no block, but the marking above has already taken effect
    // for them.
    if (!kind || json::rawString(*kind, "tool_type") != "web_search") return;
    const auto action = json::objectMember(*kind, "action");
    const auto query = action ? json::member(*action, "query") : std::nullopt;
    // Wraps the query in an object of its own, reusing its JSON form so that quotes and escapes
    // stay correct: a query of "cats" gives {"query":"cats"}, a missing one {"query":null}.
    std::string inputJson = "{\"query\":";
    inputJson += query ? simdjson::minify(*query) : std::string("null");
    inputJson += '}';
    const auto input = parseOwnJson(inputJson);
    const auto status = json::member(*kind, "status");
    GrokToolCallDetails details;
    details.acpKind = "search";
    // Points at the local above, which has to stay alive until grokToolCall returns.
    details.status = status ? &*status : nullptr;
    const std::string id =
        firstString({nonEmptyString(kind, "id"), nonEmptyString(row, "id")}).value_or(std::to_string(rowNumber));
    // Not entered in toolIndex_, so a tool_result row never attaches to a search; its status comes
    // from this row.
    blocks_.push_back(grokToolCall(takeToolBlockId(prefix_ + "tool-backend-" + id, rowNumber), "Web search",
                                   input ? &*input : nullptr, details));
  }

  // A search id the CLI wrote again (or one that reads like an earlier call's)
  // is a search of its own: searches never merge, so the later block is named
  // after its row as well, and no chat holds one block id twice.
  std::string takeToolBlockId(std::string id, std::size_t rowNumber) {
    while (!toolBlockIds_.insert(id).second) id += "-" + std::to_string(rowNumber);
    // The insert both tests and reserves the id. If "tool-x" is taken, row 12 gets "tool-x-12",
    // and if that is taken too, "tool-x-12-12".
    return id;
  }

  // A JSON text is decoded (left as the text when it is not JSON); other values as they are.
  std::optional<json::Element> decodeArguments(const std::optional<json::Element>& arguments) {
    if (!arguments) return std::nullopt;
    const auto text = json::rawString(*arguments);
    if (!text) return arguments;
    // An argument text holding {"path":"a"} becomes an object, while one like ls -la fails to
    // parse and is passed on as the text it was.
    if (auto decoded = parseOwnJson(std::string(*text))) return decoded;
    return arguments;
  }

  // Parsed apart from the line's decoder, whose values must outlive this one.
  std::optional<json::Element> parseOwnJson(const std::string& text) {
    const auto parsed = ownParser_.parse(text);
    if (parsed.error() != simdjson::SUCCESS) return std::nullopt;
    // The element belongs to ownParser_ and is valid only until the next parse with it, so just
    // one such result can be in use at a time.
    return parsed.value_unsafe();
  }

  void appendThought(std::string text, bool partial, std::size_t rowNumber) {
    if (text.empty()) return;
    partial = partial || thoughtTextLooksTruncated(text);
    if (!blocks_.empty()) {
      // Only a thought that is the very last block is extended; any block in between starts a new
      // one.
      if (const auto* last = blocks_.back()->as<ThinkingBlock>()) {
        // The merged block keeps the first thought's id and time, and the texts are joined with
        // nothing between them.
        auto merged = std::make_shared<ThinkingBlock>(last->id, last->createdAt, last->text + text);
        // Once one piece is partial, the whole thought stays partial.
        merged->isPartial = last->isPartial || partial;
        blocks_.back() = std::move(merged);
        return;
      }
    }
    auto block = std::make_shared<ThinkingBlock>(prefix_ + "thought-thought-" + std::to_string(rowNumber),
                                                 std::nullopt, std::move(text));
    block->isPartial = partial;
    blocks_.push_back(std::move(block));
  }

  // Text followed by further work in its turn was narration, not the answer.
  void markLatestAssistantCommentary() {
    // Walks back over tool calls and thoughts to the newest assistant text. Reaching a user prompt
    // first ends the search, so the answer of an earlier turn is never marked.
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
      if ((*it)->is<UserTextBlock>()) return;
      const auto* text = (*it)->as<AssistantTextBlock>();
      if (text == nullptr) continue;
      if (!text->isCommentary) {
        // A marked copy replaces the block at its position, which leaves the positions in
        // toolIndex_ valid.
        auto marked = std::make_shared<AssistantTextBlock>(*text);
        marked->isCommentary = true;
        *it = std::move(marked);
      }
      return;
    }
  }

  void settleFromSummary() {
    // The summary fills a missing value even when it has no time itself. Against a value from the
    // rows it needs a time, and wins if the row had none or a strictly earlier one: a row at 10:00
    // loses to a summary of 10:05, a row at 10:05 keeps its value.
    const auto summaryWins = [this](const std::optional<std::string>& value, const std::optional<Instant>& at) {
      return !value || (summaryTime_ && (!at || *at < *summaryTime_));
    };
    if (summaryModel_ && summaryWins(model_, modelAt_)) {
      model_ = summaryModel_;
      modelAt_ = summaryTime_;
    }
    if (summaryEffort_ && summaryWins(effort_, effortAt_)) {
      effort_ = summaryEffort_;
      effortAt_ = summaryTime_;
    }
  }

  ChatSessionData data() {
    ChatSessionData data;
    data.agent = AgentKind::grok;
    data.sessionId = sessionId_.value_or("unknown");
    data.title = title_;
    data.cwd = directory_;
    data.gitBranch = gitBranch_;
    data.model = model_;
    data.modelAt = modelAt_;
    data.thinkingLevel = effort_;
    data.thinkingLevelAt = effortAt_;
    data.sandboxPolicy = sandboxProfile_;
    data.blocks = makeChatBlockList(std::move(blocks_));
    data.truncatedHead = truncatedHead_;
    return data;
  }

  // A view, as prefix_ is a reference: the caller's text and options must outlive the parser.
  std::string_view text_;
  bool truncatedHead_;
  const std::string& prefix_;
  json::LineDecoder decoder_;
  simdjson::dom::parser summaryParser_;
  // Separate from decoder_, because a row's elements are still in use while its arguments or query
  // are parsed here.
  simdjson::dom::parser ownParser_;
  ChatBlocks blocks_;
  // Call id to the position of its block; blocks are replaced in place, never moved.
  std::unordered_map<std::string, std::size_t> toolIndex_;
  // Ids given to tool and search blocks alike, since both kinds share the "tool-" prefix and could
  // collide.
  std::unordered_set<std::string> toolBlockIds_;
  std::optional<std::string> sessionId_;
  std::optional<std::string> title_;
  // Starts as the caller's directory; the summary may replace it before the first row is read.
  std::optional<std::string> directory_;
  std::optional<std::string> gitBranch_;
  std::optional<std::string> model_;
  std::optional<Instant> modelAt_;
  std::optional<std::string> effort_;
  std::optional<Instant> effortAt_;
  std::optional<std::string> summaryModel_;
  std::optional<std::string> summaryEffort_;
  // One time stands for both the summary's model and its effort.
  std::optional<Instant> summaryTime_;
  std::optional<std::string> sandboxProfile_;
};

}  // namespace

// The parser lives only for this expression, so its view of the text and its reference to the
// options end with the call.
ChatSessionData parseGrokChatHistory(std::string_view text, bool truncatedHead, const GrokParseOptions& options) {
  return GrokChatHistoryParser(text, truncatedHead, options).run();
}

}  // namespace vessa
