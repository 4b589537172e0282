/*
 * Reads a transcript line by line, decodes each line as JSON and turns the steps it knows into
 * chat blocks. One AntigravityParser does one pass: run feeds readStep, which picks a reader by
 * the step's type, and the readers append to blocks_. A tool call goes in unfinished and is
 * remembered in pending_; the next generic step replaces it with a finished copy. Where a call and
 * its output fall into different segments the carry joins them, so the newer segment has to be
 * parsed first. data() comes last because it moves the blocks out.
 */
#include "domain/chat/antigravity/antigravity_transcript_parser.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>

#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "domain/chat/pasted_images.h"
#include "domain/chat/parsing/transcript_json.h"

namespace vessa {
namespace {

using namespace transcript_json;

// The one input source that is the user typing; others are the CLI's own.
constexpr std::string_view kExplicitUserSource = "USER_EXPLICIT";
constexpr std::string_view kBrowserToolPrefix = "browser_";

// The name ends at the first dot followed by white space or the end of the text, so dots inside it
// survive: "... from A to Model 3.1 Pro. Done" yields "Model 3.1 Pro".
const Regex& modelSelectionReceiptRe() {
  static const Regex re(R"re(changed setting `Model Selection` from .+? to (.+?)\.(?:\s|$))re");
  return re;
}

const Regex& userRequestRe() {
  // [\s\S] lets a request span several lines, and the lazy repeat stops at the first closing tag.
  static const Regex re(R"re(<USER_REQUEST>([\s\S]*?)</USER_REQUEST>)re");
  return re;
}

// displayName is a view, so it must point at text that lives as long as the program, as the
// literals below do.
struct ToolNaming {
  std::string_view displayName;
  ToolKind kind;
};

// None for a tool not listed here; toolName then keeps the raw name and toolKind answers other.
std::optional<ToolNaming> knownToolNaming(std::string_view name) {
  if (name == "run_command") return ToolNaming{"Bash", ToolKind::shell};
  if (name == "view_file") return ToolNaming{"Read", ToolKind::fileRead};
  if (name == "write_to_file" || name == "replace_file_content" || name == "multi_replace_file_content" ||
      name == "sed_file") {
    return ToolNaming{"Edit", ToolKind::fileEdit};
  }
  if (name == "grep_search" || name == "find_by_name" || name == "list_dir") {
    return ToolNaming{"Search", ToolKind::fileSearch};
  }
  if (name == "ask_question" || name == "ask_permission") return ToolNaming{"Input required", ToolKind::question};
  if (name.starts_with(kBrowserToolPrefix) || name == "open_browser_url" || name == "read_browser_page") {
    return ToolNaming{"Browser", ToolKind::webFetch};
  }
  return std::nullopt;
}

std::string toolName(std::string_view name) {
  const auto naming = knownToolNaming(name);
  return naming ? std::string(naming->displayName) : std::string(name);
}

ToolKind toolKind(std::string_view name) {
  const auto naming = knownToolNaming(name);
  return naming ? naming->kind : ToolKind::other;
}

std::optional<std::string> firstString(const Object& object, std::string_view key, std::string_view fallbackKey) {
  if (auto text = payloadString(object, key)) return text;
  return payloadString(object, fallbackKey);
}

// Trimmed and cut; empty when nothing but white space.
std::string displayText(std::string_view text) { return truncateChatTextPayload(trimWhiteSpace(text)); }

std::shared_ptr<const ToolCallBlock> tool(const Object& call, std::string id, std::optional<Instant> time) {
  const std::string name = payloadString(call, "name").value_or("tool");
  const auto argsValue = member(call, "args");
  const auto args = argsValue ? asObject(*argsValue) : std::nullopt;
  std::optional<std::string> command;
  std::optional<std::string> file;
  std::optional<std::string> summary;
  if (args) {
    command = firstString(*args, "command", "CommandLine");
    file = firstString(*args, "file_path", "path");
    summary = payloadString(*args, "toolSummary");
  }
  // The title is the first of these at hand: a non-empty summary, the command, the file, the raw
  // tool name. A run_command call with CommandLine "ls" and no summary is titled "ls", while its
  // tool name reads "Bash".
  std::string title = summary && !summary->empty() ? *summary : command ? *command : file ? *file : name;
  auto block = std::make_shared<ToolCallBlock>(std::move(id), time, toolName(name), toolKind(name), std::move(title));
  block->command = command;
  block->filePath = std::move(file);
  // Without a command the whole argument object is kept as JSON, or "{}" when args is missing or
  // not an object.
  if (!command) block->inputSummary = args ? encodeJson(*argsValue) : std::string("{}");
  return block;
}

// Builds a new block, since the running one is shared as const. Fields are carried over one by
// one, so a field that tool() starts to fill must be added here too or it is lost when the output
// arrives.
std::shared_ptr<const ToolCallBlock> finishedTool(const ToolCallBlock& running, std::optional<std::string> output) {
  auto block = std::make_shared<ToolCallBlock>(running.id, running.createdAt, running.toolName, running.kind,
                                               running.title);
  block->command = running.command;
  block->filePath = running.filePath;
  block->inputSummary = running.inputSummary;
  block->status = ToolStatus::success;
  // Copied before the move on the next line empties it.
  block->resultSummary = output;
  block->output = std::move(output);
  return block;
}

std::optional<std::string> modelSelectionReceipt(std::string_view content) {
  const auto match = modelSelectionReceiptRe().match(content);
  if (!match) return std::nullopt;
  return std::string(trimWhiteSpace(*match->group(1)));
}

// Content without the request tags is taken whole. The result is empty when only white space is
// left, and the caller then adds no block.
std::string userRequest(std::string_view content) {
  const auto match = userRequestRe().match(content);
  return displayText(match ? *match->group(1) : content);
}

class AntigravityParser {
 public:
  AntigravityParser(std::string_view text, bool truncatedHead, const AntigravitySegmentOptions& options)
      : text_(text), truncatedHead_(truncatedHead), options_(options) {}

  AntigravitySessionParseResult run() {
    transcript_json::forEachLine(text_, [this](std::string_view line) {
      // The second argument is the number of bytes from this line's start to the end of text_: a
      // line at byte 40 of 100 passes 60. The subtraction holds only because line is a view into
      // text_.
      const auto value = decoder_.decode(line, text_.size() - static_cast<std::size_t>(line.data() - text_.data()));
      if (!value) return;
      if (const auto step = asObject(*value)) readStep(*step);
    });
    // A call still open at the end of this text was answered at the start of the newer segment,
    // whose parse left that output in the carry.
    if (pending_ && options_.carry && options_.carry->pendingToolOutput) {
      finishPending(options_.carry->pendingToolOutput);
    }
    AntigravityParserCarry carry;
    carry.pendingToolOutput = leadingOutput_ ? leadingOutput_
                              : options_.carry ? options_.carry->pendingToolOutput
                                               : std::nullopt;
    return {data(), std::move(carry)};
  }

 private:
  // The open call and its place in blocks_. The index stays right because blocks are only appended
  // or replaced in place until data() runs.
  struct PendingTool {
    std::shared_ptr<const ToolCallBlock> block;
    std::size_t index;
  };

  void readStep(const Object& step) {
    const auto stepNumber = integerPart(step, "step_index");
    // The first step with a given number wins and a repeat is dropped whole. Steps without a
    // number are not checked.
    if (stepNumber && !seenSteps_.insert(*stepNumber).second) return;
    // With prefix "a:" step 12 gets "a:12", to which the readers add endings such as "-user" or
    // "-tool-0". A step without a number uses the count of blocks so far.
    const std::string stepId =
        options_.blockIdPrefix + std::to_string(stepNumber ? *stepNumber : static_cast<std::int64_t>(blocks_.size()));
    std::optional<Instant> time;
    if (const auto createdAt = rawString(step, "created_at")) {
      if (const auto instant = Instant::parseIso8601(*createdAt)) time = instant->toLocal();
    }
    const auto type = rawString(step, "type");
    // The number was noted above, so even a step without a type uses it up.
    if (!type) return;
    if (*type == "USER_INPUT") {
      if (rawString(step, "source") == kExplicitUserSource) readUserInput(step, stepId, time);
    } else if (*type == "PLANNER_RESPONSE") {
      readPlannerResponse(step, stepId, time);
    } else if (*type == "GENERIC") {
      readGeneric(step);
    }
  }

  void readUserInput(const Object& step, const std::string& stepId, std::optional<Instant> time) {
    const auto content = payloadString(step, "content");
    const auto selected = content ? modelSelectionReceipt(*content) : std::nullopt;
    std::string prompt = content ? userRequest(*content) : std::string();
    // A message that only reports a model change still passes through here; without request tags
    // its whole text becomes the prompt.
    if (!prompt.empty()) blocks_.push_back(std::make_shared<UserTextBlock>(stepId + "-user", time, std::move(prompt)));
    if (selected) {
      // A receipt sets both the current model and the receipt fields. A later planner response may
      // replace model_ but leaves the receipt as it was.
      model_ = selected;
      modelReceiptLabel_ = selected;
      modelAt_ = time;
      modelReceiptAt_ = time;
    }
    // A new prompt: an output arriving after it is not that call's.
    pending_.reset();
  }

  void readPlannerResponse(const Object& step, const std::string& stepId, std::optional<Instant> time) {
    if (auto model = payloadString(step, "modelName"); model && !model->empty()) {
      model_ = std::move(model);
      modelAt_ = time;
    }
    // Thinking, text and calls are appended in this order, which is the order the chat shows them
    // in. Blank parts add no block.
    if (const auto thinking = payloadString(step, "thinking")) {
      if (std::string text = displayText(*thinking); !text.empty()) {
        blocks_.push_back(std::make_shared<ThinkingBlock>(stepId + "-thinking", time, std::move(text)));
      }
    }
    if (const auto content = payloadString(step, "content")) {
      if (std::string text = displayText(*content); !text.empty()) {
        blocks_.push_back(std::make_shared<AssistantTextBlock>(stepId + "-text", time, std::move(text)));
      }
    }
    const auto calls = arrayMember(step, "tool_calls");
    // A response without calls leaves an earlier open call waiting for its output.
    if (!calls) return;
    std::size_t position = 0;
    for (const Element call : *calls) {
      // Counted before the entry is checked, so an entry that is not an object still uses up its
      // position and the ids follow the place in the array.
      const std::size_t callPosition = position++;
      const auto object = asObject(call);
      if (!object) continue;
      auto block = tool(*object, stepId + "-tool-" + std::to_string(callPosition), time);
      // The size is read before the push, so it is the index the block is about to get. Each call
      // replaces the one before it as pending_, so of several calls in one response only the last
      // receives the next output.
      pending_ = PendingTool{block, blocks_.size()};
      blocks_.push_back(std::move(block));
    }
  }

  void readGeneric(const Object& step) {
    auto output = payloadString(step, "content");
    if (pending_) {
      // A step without content also finishes the call, which then has success as its status and no
      // output.
      finishPending(std::move(output));
    } else if (blocks_.empty() && output) {
      // Its call lies in the older segment, which gets it through the carry.
      leadingOutput_ = std::move(output);
    }
  }

  void finishPending(std::optional<std::string> output) {
    // Swaps the slot's pointer, so the block keeps its place in the chat. pending_ must be set.
    blocks_[pending_->index] = finishedTool(*pending_->block, std::move(output));
    pending_.reset();
  }

  ChatSessionData data() {
    ChatSessionData data;
    data.agent = AgentKind::antigravity;
    data.sessionId = options_.sessionId.value_or("unknown");
    // The title comes from the first prompt in this segment; without one it keeps its default.
    for (const auto& block : blocks_) {
      if (const auto* user = block->as<UserTextBlock>()) {
        data.title = titleFromPrompt(user->text);
        break;
      }
    }
    data.cwd = options_.cwd;
    data.model = model_;
    data.modelAt = modelAt_;
    data.modelReceiptLabel = modelReceiptLabel_;
    data.modelReceiptAt = modelReceiptAt_;
    // Empties blocks_, so the title has to be taken before this and a parser serves for one run
    // only.
    data.blocks = makeChatBlockList(std::move(blocks_));
    data.truncatedHead = truncatedHead_;
    return data;
  }

  // A view: the caller's text must outlive the parser.
  std::string_view text_;
  bool truncatedHead_;
  // Held by reference. The options, even a temporary as in parseAntigravitySession, last until
  // run() has returned, because parser and call share one expression.
  const AntigravitySegmentOptions& options_;
  LineDecoder decoder_;
  ChatBlocks blocks_;
  std::unordered_set<std::int64_t> seenSteps_;
  std::optional<PendingTool> pending_;
  std::optional<std::string> model_;
  std::optional<Instant> modelAt_;
  std::optional<std::string> modelReceiptLabel_;
  std::optional<Instant> modelReceiptAt_;
  std::optional<std::string> leadingOutput_;
};

}  // namespace

AntigravitySessionParseResult parseAntigravitySessionSegment(std::string_view text, bool truncatedHead,
                                                             const AntigravitySegmentOptions& options) {
  return AntigravityParser(text, truncatedHead, options).run();
}

ChatSessionData parseAntigravitySession(std::string_view text, bool truncatedHead,
                                        const std::optional<std::string>& cwd,
                                        const std::optional<std::string>& sessionId) {
  // Parses the text as a segment of its own: no id prefix, no carry coming in, and the carry going
  // out is dropped.
  return parseAntigravitySessionSegment(text, truncatedHead, {.cwd = cwd, .sessionId = sessionId}).data;
}

}  // namespace vessa
