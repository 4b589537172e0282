/*
 * Turns one segment of JSON lines into chat data in two passes. PiSessionFile decodes the lines
 * and indexes the entries by id; parsePiSessionSegment then follows parentId links from the last
 * entry, or from the carried parent, until no further entry is found. PiBranchParser replays that
 * path in reverse, oldest first, so later model, thinking level and context values replace earlier
 * ones and a tool result finds the call it completes. The PiSessionFile must outlive the replay,
 * because its entries are views into documents it owns.
 */
#include "domain/chat/pi/pi_session_parser.h"

#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/text/text_trim.h"
#include "domain/chat/pasted_images.h"
#include "domain/chat/parsing/transcript_json.h"

namespace vessa {
namespace {

using namespace transcript_json;

// The usual date range: 100,000,000 days either side of the epoch.
constexpr std::int64_t kMaxEpochMilliseconds = 8'640'000'000'000'000;

// Both members refer to a document held by PiSessionFile, so an entry is valid only as long as
// that object.
struct PiEntry {
  std::string_view id;
  Object object;
};

// imageCount includes images whose source could not be resolved, so it can be larger than the size
// of imagePaths.
struct PiContent {
  std::string text;
  std::int64_t imageCount = 0;
  std::vector<std::string> imagePaths;
};

std::optional<std::string> nonEmptyString(const Object& object, std::string_view key) {
  auto text = payloadString(object, key);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

bool isAbsentOrNull(const std::optional<Element>& value) { return !value || value->is_null(); }

// Counts and exit codes are the one place where a wrong type is not skipped:
// it fails the parse.
std::optional<std::int64_t> requiredInteger(const Object& object, std::string_view key, std::string_view what) {
  // Despite the name the member may be missing: absent and null give none, and only a present
  // value that yields no integer throws.
  const auto value = member(object, key);
  if (isAbsentOrNull(value)) return std::nullopt;
  const auto whole = asIntegerPart(*value);
  if (!whole) throw InvalidDataError(std::string(what) + " \"" + std::string(key) + "\" is not a number");
  return whole;
}

// Addition overflows only when both operands have the same sign, so the sign of b alone tells
// which limit was passed. The maximum plus 1 stays the maximum.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

// A number is taken as milliseconds since the epoch and throws when out of range. Text that is not
// a valid ISO 8601 time gives none instead, as does a value of another type.
std::optional<Instant> timestampOf(const std::optional<Element>& value) {
  if (!value) return std::nullopt;
  if (isNumber(*value)) {
    const auto milliseconds = asIntegerPart(*value);
    if (!milliseconds || *milliseconds > kMaxEpochMilliseconds || *milliseconds < -kMaxEpochMilliseconds) {
      throw InvalidDataError("Pi session timestamp is out of the range of dates");
    }
    return Instant::fromMillisecondsSinceEpoch(*milliseconds);
  }
  const auto text = rawString(*value);
  if (!text) return std::nullopt;
  const auto instant = Instant::parseIso8601(*text);
  if (!instant) return std::nullopt;
  return instant->toLocal();
}

// A "model" member is used whole. Otherwise provider "a" and modelId "b" give "a/b", modelId alone
// gives "b", and a provider alone gives no label.
std::optional<std::string> modelChangeLabel(const Object& entry) {
  if (auto model = nonEmptyString(entry, "model")) return model;
  auto modelId = nonEmptyString(entry, "modelId");
  if (!modelId) return std::nullopt;
  if (const auto provider = nonEmptyString(entry, "provider")) return *provider + "/" + *modelId;
  return modelId;
}

// The first match wins, so the order of the tests matters: a call with a command is a shell call
// whatever its name, and a name holding both "read" and "edit" counts as a read.
ToolKind toolKindOf(std::string_view name, const std::optional<std::string>& command) {
  if (command || name == "bash") return ToolKind::shell;
  const std::string lower = lowerCaseAscii(name);
  const auto has = [&lower](std::string_view part) { return lower.find(part) != std::string::npos; };
  if (has("read")) return ToolKind::fileRead;
  if (has("write") || has("edit")) return ToolKind::fileEdit;
  if (has("grep") || has("find") || has("search")) return ToolKind::fileSearch;
  return ToolKind::other;
}

std::optional<std::string> argumentsJson(const std::optional<Element>& arguments) {
  if (!arguments) return std::nullopt;
  return truncateChatTextPayload(encodeJson(*arguments));
}

// Replays one branch, root first. Blocks are never changed once appended: a
// tool result puts a completed copy at its call's index.
class PiBranchParser {
 public:
  explicit PiBranchParser(std::optional<std::string> configRoot) : configRoot_(std::move(configRoot)) {}

  void add(const PiEntry& entry);
  ChatSessionData finish(PiFlavor flavor, bool truncatedHead) &&;

 private:
  PiContent content(const std::optional<Element>& value) const;
  void message(const Object& message, const std::string& entryId, std::optional<Instant> entryTime);
  void assistant(const Object& message, const std::string& entryId, std::optional<Instant> time);
  void toolCall(const Object& item, std::string blockId, std::optional<Instant> time);
  void toolResult(const Object& message, const std::string& entryId, std::optional<Instant> time);
  void bashExecution(const Object& message, const std::string& entryId, std::optional<Instant> time);
  void usage(const Object& usage);
  void infoNotice(const std::string& id, std::optional<Instant> time, std::string text);

  std::optional<std::string> configRoot_;
  ChatBlocks blocks_;
  // Positions in blocks_. They stay right because blocks are only appended or replaced in place;
  // removing or inserting one would send results to the wrong call.
  std::unordered_map<std::string, std::size_t> toolIndexById_;
  std::optional<std::string> model_;
  std::optional<Instant> modelAt_;
  std::optional<std::string> thinkingLevel_;
  std::optional<Instant> thinkingLevelAt_;
  // These four totals only decide in finish whether usage is reported at all; the figure reported
  // is contextTokens_.
  std::int64_t inputTotal_ = 0;
  std::int64_t outputTotal_ = 0;
  std::int64_t cacheReadTotal_ = 0;
  std::int64_t cacheWriteTotal_ = 0;
  // Taken from the latest usage on the branch, not summed over it.
  std::int64_t contextTokens_ = 0;
};

void PiBranchParser::add(const PiEntry& entry) {
  const Object& object = entry.object;
  const std::string id(entry.id);
  // Read before the type is looked at, so an out-of-range number fails the parse even for an entry
  // that would add no block.
  const auto time = timestampOf(member(object, "timestamp"));
  const auto type = rawString(object, "type").value_or("");

  if (type == "model_change") {
    auto label = modelChangeLabel(object);
    // Set even when there is no label, so a change without a usable name clears the model. It has
    // to be a copy, as the label itself moves into the divider.
    model_ = label;
    modelAt_ = time;
    if (label) blocks_.push_back(std::make_shared<DividerBlock>(id, time, DividerKind::modelChange, std::move(label)));
  } else if (type == "thinking_level_change") {
    thinkingLevel_ = nonEmptyString(object, "thinkingLevel");
    thinkingLevelAt_ = time;
  } else if (type == "message") {
    if (const auto body = objectMember(object, "message")) message(*body, id, time);
  } else if (type == "custom_message") {
    // Custom messages stay hidden unless the entry asks for display.
    if (!isTrue(object, "display")) return;
    const PiContent shown = content(member(object, "content"));
    std::string text = shown.text;
    // A notice is built from text alone, so images appear as a marker on a line of their own:
    // "Look" with two images becomes "Look" and "[Image ×2]" below it.
    if (shown.imageCount >= 1) {
      if (!text.empty()) text.push_back('\n');
      text += imageTitleMarkerFor(shown.imageCount);
    }
    if (!text.empty()) infoNotice(id, time, std::move(text));
  } else if (type == "compaction") {
    const auto before = member(object, "tokensBefore");
    // An unreadable count falls back to the general wording here, unlike the usage counts, which
    // throw.
    const auto tokens = before ? asIntegerPart(*before) : std::nullopt;
    auto divider = std::make_shared<DividerBlock>(
        id, time, DividerKind::compact,
        tokens ? "Compacted " + std::to_string(*tokens) + " tokens" : std::string("Context compacted"));
    divider->detail = nonEmptyString(object, "summary");
    blocks_.push_back(std::move(divider));
  } else if (type == "branch_summary") {
    if (auto summary = nonEmptyString(object, "summary")) infoNotice(id, time, std::move(*summary));
  }
}

void PiBranchParser::infoNotice(const std::string& id, std::optional<Instant> time, std::string text) {
  blocks_.push_back(std::make_shared<NoticeBlock>(id, time, NoticeKind::info, std::move(text)));
}

// Accepts a plain string or a list of text and image items; any other value gives an empty result,
// and other items are skipped. The length limit is applied to the joined text, not to each item.
PiContent PiBranchParser::content(const std::optional<Element>& value) const {
  PiContent result;
  if (!value) return result;
  if (const auto text = payloadString(*value)) {
    result.text = truncateChatTextPayload(*text);
    return result;
  }
  const auto list = asArray(*value);
  if (!list) return result;
  std::string joined;
  // A flag rather than a test for empty joined text, so that an empty first item still gets its
  // line break before the second.
  bool first = true;
  for (const Element element : *list) {
    const auto item = asObject(element);
    if (!item) continue;
    const auto type = rawString(*item, "type");
    if (type == "text") {
      const auto text = payloadString(*item, "text");
      if (!text) continue;
      if (!first) joined.push_back('\n');
      first = false;
      joined += *text;
    } else if (type == "image") {
      ++result.imageCount;
      const std::optional<std::string_view> root =
          configRoot_ ? std::optional<std::string_view>(*configRoot_) : std::nullopt;
      if (auto source = promptImageSource(*item, root)) result.imagePaths.push_back(std::move(*source));
    }
  }
  result.text = truncateChatTextPayload(joined);
  return result;
}

void PiBranchParser::message(const Object& message, const std::string& entryId, std::optional<Instant> entryTime) {
  auto time = timestampOf(member(message, "timestamp"));
  // The message's own time wins; the entry's time stands in when there is none.
  if (!time) time = entryTime;
  const auto role = rawString(message, "role").value_or("");

  if (role == "user") {
    PiContent prompt = content(member(message, "content"));
    // A prompt with images but no text is kept, and one with neither adds no block.
    if (prompt.text.empty() && prompt.imageCount == 0) return;
    auto block = std::make_shared<UserTextBlock>(entryId, time, std::move(prompt.text));
    block->imageCount = prompt.imageCount;
    block->imagePaths = std::move(prompt.imagePaths);
    blocks_.push_back(std::move(block));
  } else if (role == "assistant") {
    assistant(message, entryId, time);
  } else if (role == "toolResult") {
    toolResult(message, entryId, time);
  } else if (role == "bashExecution") {
    bashExecution(message, entryId, time);
  } else if (role == "compactionSummary" || role == "branchSummary") {
    if (auto summary = nonEmptyString(message, "summary")) infoNotice(entryId, time, std::move(*summary));
  }
}

void PiBranchParser::assistant(const Object& message, const std::string& entryId, std::optional<Instant> time) {
  if (const auto name = nonEmptyString(message, "model")) {
    const auto provider = nonEmptyString(message, "provider");
    // A model change may have named the same model through a router
    // ("provider/vendor/model"); that longer label says more and stays.
    const bool keepsLongerLabel =
        provider && model_ && model_->starts_with(*provider + "/") && model_->ends_with("/" + *name);
    // With model_ "router/acme/m1", provider "router" and name "m1", both tests hold and the label
    // stays. Provider "other" would change it to "other/m1".
    if (!keepsLongerLabel) model_ = provider ? *provider + "/" + *name : *name;
    // Updated even when the longer label stays, as the message confirms the model in use. A
    // message without a time leaves the earlier one.
    if (time) modelAt_ = time;
  }
  if (const auto counts = objectMember(message, "usage")) usage(*counts);

  if (const auto list = arrayMember(message, "content")) {
    std::size_t index = 0;
    for (const Element element : *list) {
      // The index advances for skipped items too, so an id reflects the place in the list: the
      // third item of entry "e7" is "e7-2" whatever became of the first two.
      const std::string blockId = entryId + "-" + std::to_string(index++);
      const auto item = asObject(element);
      if (!item) continue;
      const auto type = rawString(*item, "type");
      if (type == "text") {
        if (auto text = nonEmptyString(*item, "text")) {
          blocks_.push_back(std::make_shared<AssistantTextBlock>(blockId, time, std::move(*text)));
        }
      } else if (type == "thinking") {
        if (auto text = nonEmptyString(*item, "thinking")) {
          blocks_.push_back(std::make_shared<ThinkingBlock>(blockId, time, std::move(*text)));
        }
      } else if (type == "toolCall") {
        toolCall(*item, blockId, time);
      }
    }
  }

  // Comes after the content, so whatever the model wrote before the failure stays above the
  // notice.
  if (rawString(message, "stopReason") == "error") {
    auto errorText = nonEmptyString(message, "errorMessage");
    auto notice = std::make_shared<NoticeBlock>(entryId + "-error", time, NoticeKind::apiError,
                                                 errorText ? std::move(*errorText) : std::string("Request failed"));
    // Set only when the message is absent or null. An empty string also shows "Request failed" but
    // leaves this false.
    notice->unknownError = isAbsentOrNull(member(message, "errorMessage"));
    notice->centered = true;
    blocks_.push_back(std::move(notice));
  }
}

void PiBranchParser::toolCall(const Object& item, std::string blockId, std::optional<Instant> time) {
  std::string callId(rawString(item, "id").value_or(""));
  // A call without an id is filed under its block id, so it is still listed.
  if (callId.empty()) callId = blockId;
  // A call id already met on this branch adds no second block; the first keeps its place and any
  // result it has received.
  if (toolIndexById_.contains(callId)) return;
  std::string name = nonEmptyString(item, "name").value_or("Tool");
  auto arguments = member(item, "arguments");
  // Arguments that are not an object are dropped here, which is what lets the next line take the
  // object without a test.
  if (arguments && !asObject(*arguments)) arguments.reset();
  const auto command = arguments ? nonEmptyString(asObject(*arguments).value(), "command") : std::nullopt;
  // Recorded before the push, when the size equals the index the block will get. Nothing may be
  // appended to blocks_ between here and the push.
  toolIndexById_.emplace(std::move(callId), blocks_.size());
  const ToolKind kind = toolKindOf(name, command);
  // The title copies the name, so it must be made before the name is moved into the block.
  std::string title = command.value_or(name);
  auto block = std::make_shared<ToolCallBlock>(std::move(blockId), time, std::move(name), kind, std::move(title));
  block->command = command;
  // A command is already shown as the title, so only other calls get their arguments as JSON.
  if (!command) block->inputSummary = argumentsJson(arguments);
  blocks_.push_back(std::move(block));
}

// Completes the call with the same id by swapping in a finished copy of its block. A result
// without an id, or whose call is not on the replayed branch, as when it lies in an older segment,
// becomes a block of its own.
void PiBranchParser::toolResult(const Object& message, const std::string& entryId, std::optional<Instant> time) {
  const auto callId = rawString(message, "toolCallId");
  std::string text = content(member(message, "content")).text;
  const ToolStatus status = isTrue(message, "isError") ? ToolStatus::error : ToolStatus::success;

  if (callId && !callId->empty()) {
    const auto found = toolIndexById_.find(std::string(*callId));
    if (found != toolIndexById_.end()) {
      if (const auto* call = blocks_[found->second]->as<ToolCallBlock>()) {
        ToolCallBlock::Changes changes;
        changes.status = status;
        // Has to be a copy, because the next line moves the text away.
        changes.output = text;
        changes.resultSummary = std::move(text);
        // The copy is complete before the assignment lets go of the old block. After it, call may
        // point to a freed block and must not be used.
        blocks_[found->second] = call->copyWith(changes);
        return;
      }
    }
  }
  std::string name = nonEmptyString(message, "toolName").value_or("Tool");
  // No command is known here, so the kind rests on the tool name alone.
  const ToolKind kind = toolKindOf(name, std::nullopt);
  std::string title = name;
  auto block = std::make_shared<ToolCallBlock>(entryId, time, std::move(name), kind, std::move(title));
  block->status = status;
  block->output = std::move(text);
  blocks_.push_back(std::move(block));
}

void PiBranchParser::bashExecution(const Object& message, const std::string& entryId, std::optional<Instant> time) {
  const auto exitCode = requiredInteger(message, "exitCode", "Pi shell command");
  const auto command = nonEmptyString(message, "command");
  auto block = std::make_shared<ToolCallBlock>(entryId, time, "bash", ToolKind::shell,
                                               command.value_or("Shell command"));
  // Cancellation is tested first and wins over any exit code.
  if (isTrue(message, "cancelled")) {
    block->status = ToolStatus::denied;
  } else {
    // A fraction such as 0.5 is a number other than 0, whatever its
    // integer part.
    const auto number = numberMember(message, "exitCode");
    // An exit code of 0.5 gives an error although its integer part is 0. A missing code counts as
    // success.
    block->status = number && *number != 0 ? ToolStatus::error : ToolStatus::success;
  }
  // Stays unset when the command is missing, while the title falls back to fixed wording.
  block->command = command;
  if (auto output = nonEmptyString(message, "output")) block->output = truncateChatTextPayload(*output);
  block->isTruncated = isTrue(message, "truncated");
  block->exitCode = exitCode;
  blocks_.push_back(std::move(block));
}

void PiBranchParser::usage(const Object& usage) {
  const std::int64_t input = requiredInteger(usage, "input", "Pi usage").value_or(0);
  const std::int64_t output = requiredInteger(usage, "output", "Pi usage").value_or(0);
  const std::int64_t cacheRead = requiredInteger(usage, "cacheRead", "Pi usage").value_or(0);
  const std::int64_t cacheWrite = requiredInteger(usage, "cacheWrite", "Pi usage").value_or(0);
  inputTotal_ = saturatingAdd(inputTotal_, input);
  outputTotal_ = saturatingAdd(outputTotal_, output);
  cacheReadTotal_ = saturatingAdd(cacheReadTotal_, cacheRead);
  cacheWriteTotal_ = saturatingAdd(cacheWriteTotal_, cacheWrite);
  // Assigned, not added, so each usage replaces the one before. Input 200, cache read 5000 and
  // cache write 300 give 5500; output is left out.
  contextTokens_ = saturatingAdd(saturatingAdd(input, cacheRead), cacheWrite);
}

// Callable only on an rvalue because it moves the collected state out; the parser must not be used
// afterwards.
ChatSessionData PiBranchParser::finish(PiFlavor flavor, bool truncatedHead) && {
  ChatSessionData data;
  data.agent = AgentKind::pi;
  data.piFlavor = flavor;
  data.model = std::move(model_);
  data.modelAt = modelAt_;
  data.thinkingLevel = std::move(thinkingLevel_);
  data.thinkingLevelAt = thinkingLevelAt_;
  data.blocks = makeChatBlockList(std::move(blocks_));
  // Once a total is non-zero, usage is reported even if the latest context figure is 0. A branch
  // whose counts were all zero or missing reports none.
  if (inputTotal_ != 0 || outputTotal_ != 0 || cacheReadTotal_ != 0 || cacheWriteTotal_ != 0) {
    data.usage = ChatUsage{contextTokens_};
  }
  data.truncatedHead = truncatedHead;
  return data;
}

// The lines of one segment: the entries stay decoded for the replay, each in
// a document of its own; of the header and title only their texts are kept.
class PiSessionFile {
 public:
  explicit PiSessionFile(std::string_view text);

  const std::vector<PiEntry>& entries() const { return entries_; }
  // Null for an id not in this segment, which is how the walk up the branch notices the segment's
  // edge. The pointer stays valid because entries_ does not change after construction.
  const PiEntry* byId(std::string_view id) const {
    const auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : &entries_[found->second];
  }

  std::optional<std::string> sessionId;
  std::optional<std::string> cwd;
  std::optional<std::string> headerTitle;
  std::optional<std::string> title;

 private:
  void readHeader(const Object& header);

  // A deque keeps its elements in place when it grows at the end. The decoded objects refer to
  // their document by address, so a container that moves its elements would break entries_.
  std::deque<simdjson::dom::document> documents_;
  std::vector<PiEntry> entries_;
  // The keys are views into documents_ as well.
  std::unordered_map<std::string_view, std::size_t> byId_;
};

// Blank lines, invalid JSON and values other than objects are skipped, so a line cut off at the
// segment's edge does not fail the parse.
PiSessionFile::PiSessionFile(std::string_view text) {
  simdjson::dom::parser parser;
  simdjson::dom::document line;
  bool headerSeen = false;
  const char* textEnd = text.data() + text.size();
  transcript_json::forEachLine(text, [&](std::string_view raw) {
    const std::string_view content = trimWhiteSpace(raw);
    if (content.empty()) return;
    // Lines inside the text with room after them are parsed in place.
    const bool padded =
        static_cast<std::size_t>(textEnd - content.data()) >= content.size() + simdjson::SIMDJSON_PADDING;
    Element root;
    // simdjson may read up to SIMDJSON_PADDING bytes past the end of its input. Close to the end
    // of the text that would leave the buffer, so the last argument then asks for a padded copy.
    if (parser.parse_into_document(line, content.data(), content.size(), !padded).get(root) != simdjson::SUCCESS) {
      return;
    }
    const auto object = asObject(root);
    if (!object) return;
    const auto type = rawString(*object, "type");
    if (type == "title") {
      // The first title that is not empty stays; an empty one leaves room for a later line.
      if (!title) title = nonEmptyString(*object, "title");
      return;
    }
    if (type == "session") {
      // Only the first session line counts as the header.
      if (!headerSeen) readHeader(*object);
      headerSeen = true;
      return;
    }
    // Without an id an entry cannot be linked into the branch. Testing before the move also
    // guarantees that the reads below find an object and an id.
    if (!rawString(*object, "id")) return;
    // Views into a document follow its address, so they are taken again
    // once the document has its place.
    documents_.push_back(std::move(line));
    line = simdjson::dom::document();
    const Object entry = asObject(documents_.back().root()).value();
    const std::string_view id = rawString(entry, "id").value();
    // For a repeated id the later entry wins in the index, though both stay in entries_. The size
    // is read before the push, so it is the new entry's index.
    byId_.insert_or_assign(id, entries_.size());
    entries_.push_back(PiEntry{id, entry});
  });
}

void PiSessionFile::readHeader(const Object& header) {
  if (const auto id = rawString(header, "id"); id && !id->empty()) sessionId = std::string(*id);
  cwd = nonEmptyString(header, "cwd");
  headerTitle = nonEmptyString(header, "title");
}

}  // namespace

PiSessionParseResult parsePiSessionSegment(std::string_view text, const std::optional<std::string>& configRoot,
                                           PiFlavor flavor, bool truncatedHead,
                                           const std::optional<PiParserCarry>& carry) {
  const PiSessionFile file(text);

  // Walk from the leaf (or the carried parent) to the root.
  std::optional<std::string> parentId = carry ? carry->parentId : std::nullopt;
  const PiEntry* current = nullptr;
  // Without a carry the branch ends at the last entry. A carry without a parent id means the newer
  // segment already reached the root, so current stays null and nothing is replayed.
  if (!carry) {
    if (!file.entries().empty()) current = &file.entries().back();
  } else if (parentId) {
    // If the parent is not in this segment either, parentId passes unchanged into the new carry.
    current = file.byId(*parentId);
  }
  std::vector<const PiEntry*> branch;
  std::unordered_set<std::string_view> visited;
  // The visited set ends the walk when parent links form a loop: from a to b and back to a, it
  // stops at the second a.
  while (current != nullptr && visited.insert(current->id).second) {
    branch.push_back(current);
    const auto parent = rawString(current->object, "parentId");
    // After the walk this holds the id that was not found here, or none at the root. If c has
    // parent b, b has parent a and a is not in the segment, "a" is carried to the older one. It is
    // a copy because the carry outlives file.
    parentId = parent ? std::optional<std::string>(*parent) : std::nullopt;
    current = parentId ? file.byId(*parentId) : nullptr;
  }

  // The caller's root wins over the carried one, and the choice is passed on so that older
  // segments resolve images the same way.
  std::optional<std::string> root = configRoot ? configRoot : (carry ? carry->configRoot : std::nullopt);
  PiBranchParser parser(root);
  for (auto entry = branch.rbegin(); entry != branch.rend(); ++entry) parser.add(**entry);

  PiSessionParseResult result;
  result.data = std::move(parser).finish(flavor, truncatedHead);
  result.data.sessionId = file.sessionId.value_or("unknown");
  result.data.cwd = file.cwd;
  // A title line takes precedence over the title in the session header.
  result.data.title = file.title ? file.title : file.headerTitle;
  result.carry.parentId = std::move(parentId);
  result.carry.configRoot = std::move(root);
  return result;
}

ChatSessionData parsePiSession(std::string_view text, bool truncatedHead, const std::optional<std::string>& configRoot,
                               PiFlavor flavor) {
  return parsePiSessionSegment(text, configRoot, flavor, truncatedHead).data;
}

}  // namespace vessa
