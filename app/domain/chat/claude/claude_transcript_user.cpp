// User entries of Claude transcripts: prompts, slash commands and their
// output, compaction summaries, notifications, interrupts, pasted image
// paths, and prompts queued while the agent was busy.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/text/text_search.h"
#include "core/text/text_trim.h"
#include "domain/chat/claude/claude_transcript_parser_state.h"
#include "domain/chat/pasted_images.h"
#include "domain/host_output/lenient_reads.h"

namespace vessa {
namespace claude_parser {
namespace {

using transcript_json::arrayMember;
using transcript_json::asObject;
using transcript_json::hasValue;
using transcript_json::isTrue;
using transcript_json::member;
using transcript_json::objectMember;
using transcript_json::payloadString;
using transcript_json::rawString;

constexpr std::string_view kTaskNotificationTag = "<task-notification>";
// Prompts taken out of the queue are named by the queue entry's time: the
// entry has no uuid, and its line number differs between segments.
constexpr std::string_view kQueuedPromptIdPrefix = "claude-queued-";
constexpr std::string_view kStopHookFeedback = "Stop hook feedback:";

using ImageSources = std::vector<std::optional<std::string>>;

// What a prompt holds: its text and one source slot per image.
struct PromptContent {
  std::string text;
  // Gets one slot for each image item, empty where the item names no source, so a slot's position
  // is the image's position in the prompt. Later image paths rely on that order to find their
  // slot.
  ImageSources imageSources;
  std::int64_t imageCount = 0;
};

bool itemTypeIs(const Object& item, std::string_view type) { return rawString(item, "type") == type; }

// Joins the non-empty text items with single line feeds and counts the images apart: text "a", an
// image, text "b" gives "a\nb" and one image slot. Items that are no objects, or of another type,
// are skipped. The first flag keeps a line feed from opening the text when an image or an empty
// text item comes first.
PromptContent readPromptItems(const Array& items) {
  PromptContent content;
  bool first = true;
  for (const Element element : items) {
    const auto item = asObject(element);
    if (!item) continue;
    if (itemTypeIs(*item, "text")) {
      std::string storage;
      const auto text = transcript_json::payloadView(*item, "text", storage);
      if (!text || text->empty()) continue;
      if (!first) content.text += '\n';
      content.text += *text;
      first = false;
    } else if (itemTypeIs(*item, "image")) {
      content.imageSources.push_back(promptImageSource(*item));
      ++content.imageCount;
    }
  }
  return content;
}

// Leaves out the empty slots, so the result can be shorter than the image count, and its indexes
// need not match the slots.
std::vector<std::string> presentSources(const ImageSources& sources) {
  std::vector<std::string> paths;
  for (const auto& source : sources) {
    if (source) paths.push_back(*source);
  }
  return paths;
}

std::optional<std::string> optionalString(std::string_view text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// "Set model to ..." receipts written when the user runs /model or /effort.
void captureReceipts(TranscriptParser& parser, std::string_view content, std::optional<Instant> time) {
  // \z: a receipt followed by a line end is no receipt.
  static const Regex modelReceiptRe(
      R"(^<local-command-stdout>Set model to (.+?) and saved as your default for new sessions)"
      R"((?: with (\S+) effort)?</local-command-stdout>\z)");
  static const Regex effortReceiptRe(R"(^<local-command-stdout>Set effort level to (\S+))");
  // Most prompts are no receipt: skip the patterns (each checks the whole
  // text) unless the tag is there at all.
  if (!containsText(content, "<local-command-stdout>")) return;
  // The patterns expect plain text: an escape sequence right after the opening tag would stop a
  // match, and one inside the name would end up in the label.
  const std::string text = stripAnsi(content);
  // Group 1 is the model label, group 2 the optional effort. A receipt reading "Set model to `Foo`
  // and saved as your default for new sessions with high effort" stores the label Foo and the
  // thinking level high, both stamped with the entry's time. Without the effort part the earlier
  // thinking level stays as it is.
  if (const auto receipt = modelReceiptRe.match(text)) {
    const std::string label = withoutWrappingBackticks(receipt->group(1).value_or(""));
    if (!label.empty()) {
      parser.facts.modelReceiptLabel = label;
      parser.facts.modelReceiptAt = time;
    }
    const std::string effort = withoutWrappingBackticks(receipt->group(2).value_or(""));
    if (!effort.empty()) {
      parser.facts.thinkingLevel = effort;
      parser.facts.thinkingLevelAt = time;
    }
  }
  if (const auto receipt = effortReceiptRe.match(text)) {
    const auto level = receipt->group(1).value_or("");
    if (!level.empty()) {
      parser.facts.thinkingLevel = std::string(level);
      parser.facts.thinkingLevelAt = time;
    }
  }
}

// Builds the one-line notice. Status "completed" with summary "Build\n  done" gives "[completed]
// Build done"; without a summary it is "Background task completed", and with neither tag
// "Background task finished".
std::string taskNotificationText(std::string_view text) {
  static const Regex whiteSpaceRunRe(R"(\s+)");
  const std::string status = extractTag(text, "status").value_or("");
  std::string summary;
  if (const auto tag = extractTag(text, "summary")) {
    // Entities are decoded before white space is collapsed, so white space written as an entity is
    // collapsed too.
    summary = trimmed(whiteSpaceRunRe.replaceAll(decodeHtmlEntities(*tag), " "));
  }
  if (!summary.empty()) return status.empty() ? summary : "[" + status + "] " + summary;
  return "Background task " + (status.empty() ? std::string("finished") : status);
}

// The shown text is passed apart from the content, because peer messages and slash commands show
// something other than the raw prompt text. Images are taken from the content in either case.
std::shared_ptr<UserTextBlock> promptBlock(const std::string& id, std::optional<Instant> time, std::string text,
                                           const std::optional<std::string>& promptId,
                                           const PromptContent& content) {
  auto block = std::make_shared<UserTextBlock>(id, time, std::move(text));
  block->promptId = promptId;
  block->imageCount = content.imageCount;
  block->imagePaths = presentSources(content.imageSources);
  return block;
}

// Claude Code records the files of pasted images as meta entries right
// after the prompt: they fill the prompt's empty image slots in order, or
// add paths when the prompt itself held no image items.
void attachMetaImagePath(TranscriptParser& parser, std::string path) {
  // Each meta entry leaves a turn boundary behind, so for a second or third image the prompt is no
  // longer the last block. Stepping back over the boundaries finds it again; a block of another
  // type in between ends the search without attaching.
  std::size_t index = parser.blocks.size();
  while (index > 0 && parser.blocks[index - 1]->is<TurnBoundaryBlock>()) --index;
  if (index == 0) return;
  const auto* prompt = parser.blocks[index - 1]->as<UserTextBlock>();
  // lastPromptId changes with each user entry that is not meta, even one that shows no prompt of
  // its own, so a path can't attach to a prompt from before such an entry.
  if (!prompt || prompt->id != parser.lastPromptId) return;
  auto& sources = parser.lastPromptImageSources;
  // The cursor moves on even when the slot is already filled. With slots [empty, "a.png"], the
  // first meta path fills slot 0 and the second is ignored, because slot 1 has its source. A
  // prompt without image items starts with no slots, so each path is added at the end.
  const std::size_t slot = parser.metaImageCursor++;
  if (slot < sources.size()) {
    if (!sources[slot]) sources[slot] = std::move(path);
  } else if (prompt->imageCount == 0) {
    sources.push_back(std::move(path));
  }
  // The block is copied and the copy put in its place, so a holder of the old shared pointer sees
  // no change. The copy must be made before replaceAt, since prompt points into the block being
  // replaced.
  auto filled = std::make_shared<UserTextBlock>(*prompt);
  filled->imagePaths = presentSources(sources);
  parser.replaceAt(index - 1, std::move(filled));
}

// Puts a backslash before each character with a meaning in patterns, so "from-name" becomes
// "from\-name" and matches literally.
std::string escapeForPattern(std::string_view text) {
  std::string escaped;
  for (const char ch : text) {
    if (std::string_view(R"(\^$.|?*+()[]{}-/)").find(ch) != std::string_view::npos) escaped += '\\';
    escaped += ch;
  }
  return escaped;
}

// Group 1 is the opening quote and group 2 the value, which ends at the next quote of the same
// kind, so a value in double quotes may hold single ones. The name must follow white space or the
// start, and be followed by an equals sign: "from" does not match within from-name="x".
std::string attributePattern(std::string_view name) {
  return R"((?:^|\s))" + escapeForPattern(name) + R"(\s*=\s*(['"])([\s\S]*?)\1)";
}

// `attribute` is an attributePattern; group 1 of the tag holds its attributes.
std::optional<std::string> tagAttribute(const std::optional<RegexMatch>& tag, const Regex& attribute) {
  if (!tag) return std::nullopt;
  const auto match = attribute.match(tag->group(1).value_or(""));
  if (!match) return std::nullopt;
  return std::string(match->group(2).value_or(""));
}

std::optional<std::string> originString(const std::optional<Object>& origin, std::string_view key) {
  if (!origin) return std::nullopt;
  return nonEmptyString(payloadString(*origin, key));
}

// A sender address names the peer's process by its socket file. [0-9], not
// \d, which would also take digits of other scripts.
std::optional<std::int64_t> pidFromAddress(std::string_view address) {
  // "/run/4312.sock" and "/run/4312.sock?x=1" both give 4312. The digits must fill the whole file
  // name before the suffix, so "/run/a4312.sock" gives nothing, nor does "/run/4312.sock.bak".
  static const Regex re(R"(/([0-9]+)\.sock(?:$|[?#]))");
  const auto match = re.match(address);
  if (!match) return std::nullopt;
  return parseDecimalInt64(*match->group(1));
}

}  // namespace

// The anchors make the output tag cover the whole text, and \1 asks for a closing tag of the same
// stream. Callers pass trimmed text, as white space before the tag would prevent the match.
const Regex& localCommandOutputRe() {
  static const Regex re(R"(^<local-command-(stdout|stderr)>([\s\S]*?)<\/local-command-\1>$)");
  return re;
}

// Sorts one user entry into the blocks it shows. The order of the checks matters: each branch
// returns, and the later ones assume that the earlier forms are ruled out. Anything left at the
// end is an ordinary prompt.
void TranscriptParser::handleUser(const IndexedObject& entry) {
  static const Regex commandNameRe(R"(<command-name>\s*(\/[^<\s][^<]*?)\s*<\/command-name>)");
  static const Regex commandArgsRe(R"(<command-args>([\s\S]*?)<\/command-args>)");
  static const Regex metaImageSourceRe(R"(^\[Image: source: (.+)\]$)");
  const auto time = entryTime;
  const auto message = objectMember(entry, "message");

  // Comes before the message check, so a summary entry without a message still leaves a divider,
  // only without detail.
  if (isTrue(entry, "isCompactSummary")) {
    const std::string id = entryId(entry);
    const std::string summaryText = contentText(message ? member(*message, "content") : std::nullopt);
    const auto summary = optionalString(summaryText);
    const auto* last = lastBlock();
    const auto* divider = last ? last->as<DividerBlock>() : nullptr;
    // A compact divider that is still the last block and has no detail yet takes the summary and
    // keeps its own id. This way one compaction shows one divider; in other cases the summary gets
    // a new one.
    if (divider && divider->kind == DividerKind::compact && !divider->detail) {
      auto merged = std::make_shared<DividerBlock>(*divider);
      merged->detail = summary;
      replaceAt(blocks.size() - 1, std::move(merged));
      return;
    }
    auto block = std::make_shared<DividerBlock>(id, time, DividerKind::compact, "Context compacted");
    block->detail = summary;
    append(std::move(block));
    return;
  }
  if (!message) return;

  PromptContent content;
  if (const auto items = arrayMember(*message, "content")) {
    if (items->size() > 0) {
      const auto first = asObject(items->at(0).value_unsafe());
      // The first item decides for the whole entry: when it is a tool result, the other tool
      // results are resolved as well, but text or images beside them are not shown as a prompt.
      if (first && itemTypeIs(*first, "tool_result")) {
        for (const Element element : *items) {
          const auto item = asObject(element);
          if (item && itemTypeIs(*item, "tool_result")) resolveToolResult(entry, *item);
        }
        if (isTrue(entry, "toolEndsTurn")) {
          markPreviousAssistantTextFinal();
          // The suffix sets the notice's id apart from the plain entry id.
          append(std::make_shared<NoticeBlock>(entryId(entry) + "-end", time, NoticeKind::info, "Completed"));
        }
        return;
      }
    }
    content = readPromptItems(*items);
    content.text = truncateChatTextPayload(std::move(content.text));
  } else if (auto text = payloadString(*message, "content")) {
    captureReceipts(*this, *text, time);
    content.text = std::move(*text);
  } else {
    return;
  }
  // This is a reference into content, so content.text must not be moved from while the branches
  // below still read it. They copy the text into the block instead.
  const std::string& text = content.text;
  // Made only here: most user entries carry tool results, which need neither.
  const std::string id = entryId(entry);
  const auto promptIdView = rawString(entry, "promptId");
  const std::optional<std::string> promptId =
      promptIdView ? std::optional<std::string>(*promptIdView) : std::nullopt;

  const bool isMeta = isTrue(entry, "isMeta");
  // Meta entries leave this state alone, because their image paths belong to the prompt before
  // them. For other entries the slots and the cursor start afresh together, as the cursor is an
  // index into those slots.
  if (!isMeta) {
    lastPromptId = id;
    lastPromptImageSources = content.imageSources;
    metaImageCursor = 0;
  }

  // A prompt opens a turn unless it only carries a tool's result.
  const auto openTurn = [&] {
    if (!time || hasValue(entry, "toolUseResult")) return;
    // The previous turn is closed before openTurnStart is overwritten with the new prompt's time.
    // An entry without a time neither closes nor opens a turn.
    closeCurrentTurnFallback("claude-next-prompt-" + std::to_string(lineNumber));
    openTurnStart = time;
    openTurnLastActivity.reset();
    promptQueued = false;
  };

  // Checked before commands, notifications and the meta flag, so a peer message that quotes such a
  // tag, or arrives as a meta entry, still shows as a prompt with its sender.
  if (auto peer = extractCrossSessionMessage(text, objectMember(entry, "origin"))) {
    openTurn();
    auto block = promptBlock(id, time, std::move(peer->first), promptId, content);
    block->peerOrigin = std::move(peer->second);
    append(std::move(block));
    return;
  }

  if (const auto command = !containsText(text, "<command-name>") ? std::nullopt : commandNameRe.match(text)) {
    const auto args = commandArgsRe.match(text);
    // The block's text is just the trimmed arguments: name "/model" with args " foo " gives the
    // command name "/model" and the text "foo". Without an args tag the text is empty. This branch
    // does not open a turn.
    auto block = promptBlock(id, time, args ? trimmed(*args->group(1)) : std::string(), promptId, content);
    block->commandName = std::string(*command->group(1));
    append(std::move(block));
    return;
  }

  const std::string trimmedText = trimmed(text);
  const std::string_view leading = trimLeadingWhiteSpace(text);
  // The prefix test is wider than the pattern: "<local-command-caveat>" passes the first and fails
  // the second, so it goes on to the boundary check further down.
  if (const auto output = trimmedText.starts_with("<local-command-") ? localCommandOutputRe().match(trimmedText)
                                                                      : std::nullopt) {
    backfillCommandOutput(output->group(1) == "stderr", *output->group(2), time, id);
    return;
  }
  if (leading.starts_with(kTaskNotificationTag)) {
    // The notice below takes the entry's own id, so the boundary needs a suffix to have a
    // different one.
    append(std::make_shared<TurnBoundaryBlock>(id + "-b", time));
    resolveBackgroundNotification(text, time);
    auto notice =
        std::make_shared<NoticeBlock>(id, time, NoticeKind::info, truncateText(taskNotificationText(text), 300));
    notice->centered = true;
    append(std::move(notice));
    return;
  }
  if (leading.starts_with(kStopHookFeedback)) {
    append(std::make_shared<TurnBoundaryBlock>(id + "-b", time));
    auto divider = std::make_shared<DividerBlock>(id, time, DividerKind::hook, "Stop hook feedback");
    // "Stop hook feedback:\n- lint failed" gives the detail "- lint failed"; with nothing after
    // the colon the divider has no detail.
    divider->detail = optionalString(trimmed(leading.substr(kStopHookFeedback.size())));
    append(std::move(divider));
    return;
  }
  // Must stay below the branches above: a notification or hook feedback that arrives as a meta
  // entry is shown, while the remaining meta entries leave only a boundary.
  if (isMeta) {
    if (const auto source =
            trimmedText.starts_with("[Image: source: ") ? metaImageSourceRe.match(trimmedText) : std::nullopt) {
      // Attached before this entry's own boundary is added. Paths that don't match the pattern, or
      // find no prompt, still leave that boundary.
      attachMetaImagePath(*this, trimmed(*source->group(1)));
    }
    append(std::make_shared<TurnBoundaryBlock>(id, time));
    return;
  }
  if (leading.starts_with("<system-reminder>") || leading.starts_with("<local-command-caveat>")) {
    append(std::make_shared<TurnBoundaryBlock>(id, time));
    return;
  }
  // Only the start of the marker is compared, without its closing bracket, so longer wordings that
  // begin the same way count too.
  if (leading.starts_with("[Request interrupted by user")) {
    closeCurrentTurnFallback("claude-interrupt-" + std::to_string(lineNumber));
    append(std::make_shared<NoticeBlock>(
        id, time, NoticeKind::interrupt,
        isTrue(entry, "interruptedByShutdown") ? "Interrupted during shutdown" : "Interrupted by user"));
    return;
  }
  // A prompt with neither text nor images shows nothing and leaves the current turn open. One with
  // images alone is kept, with its text as received.
  if (trimmedText.empty() && content.imageCount == 0) return;
  openTurn();
  append(promptBlock(id, time, text, promptId, content));
}

void TranscriptParser::backfillCommandOutput(bool isError, std::string_view output, std::optional<Instant> time,
                                             const std::string& id) {
  const std::string text = trimmed(stripAnsi(output));
  const auto* last = lastBlock();
  const auto* command = last ? last->as<UserTextBlock>() : nullptr;
  // Output goes into the command only when that is the very last block. Empty output still marks
  // the command as completed, with no output text; without a command to fill, empty output is
  // dropped and other output becomes a notice.
  if (command && command->commandName) {
    auto completed = std::make_shared<UserTextBlock>(*command);
    completed->commandOutput = optionalString(text);
    completed->commandOutputIsError = isError;
    completed->commandCompleted = true;
    completed->pending = false;
    replaceAt(blocks.size() - 1, std::move(completed));
    return;
  }
  if (text.empty()) return;
  append(std::make_shared<NoticeBlock>(id, time, isError ? NoticeKind::error : NoticeKind::info,
                                       truncateText(text, 300)));
}

// Handles queued_command attachments only. A notification is known by its mode or by its tag, so
// one without a mode is still resolved; after that, anything whose mode is not "prompt" is
// ignored.
void TranscriptParser::handleAttachment(const IndexedObject& entry) {
  const auto attachment = objectMember(entry, "attachment");
  if (!attachment || rawString(*attachment, "type") != "queued_command") return;
  const auto time = entryTime;

  PromptContent prompt;
  if (const auto items = arrayMember(*attachment, "prompt")) {
    prompt = readPromptItems(*items);
  } else {
    prompt.text = transcript_json::textForm(*attachment, "prompt").value_or("");
  }

  const auto commandMode = rawString(*attachment, "commandMode");
  if (commandMode == "task-notification" || trimLeadingWhiteSpace(prompt.text).starts_with(kTaskNotificationTag)) {
    resolveBackgroundNotification(prompt.text, time);
    return;
  }
  if (commandMode != "prompt") return;
  if (isBlank(prompt.text) && prompt.imageCount == 0) return;

  const std::string id = entryId(entry);
  // Set even when the block below turns out to be shown already. A queued prompt also sets
  // promptQueued, which the next prompt that opens a turn clears again.
  lastPromptId = id;
  lastPromptImageSources = prompt.imageSources;
  metaImageCursor = 0;
  promptQueued = true;

  auto peer = extractCrossSessionMessage(prompt.text, objectMember(*attachment, "origin"));
  // Moves only the text out of the peer pair; the sender, its second part, is still needed further
  // down.
  std::string text = peer ? std::move(peer->first) : prompt.text;
  // The queue entry that took the prompt out already showed it.
  if (const auto* last = lastBlock() ? lastBlock()->as<UserTextBlock>() : nullptr;
      last && last->pending && last->id.starts_with(kQueuedPromptIdPrefix) && last->text == text) {
    return;
  }
  auto block = promptBlock(id, time, std::move(text), std::nullopt, prompt);
  block->pending = true;
  if (peer) block->peerOrigin = std::move(peer->second);
  append(std::move(block));
}

// Keeps queuedPrompts in step with the queue: enqueue adds at the end, so the front is the oldest;
// popAll removes without showing; dequeue and remove turn one prompt into a pending block. Other
// operations change nothing.
void TranscriptParser::handleQueueOperation(const IndexedObject& entry) {
  const auto operation = rawString(entry, "operation").value_or("");
  const std::string content = transcript_json::payloadString(entry, "content").value_or("");
  const bool notification = trimLeadingWhiteSpace(content).starts_with(kTaskNotificationTag);
  if (operation == "enqueue") {
    if (notification) {
      resolveBackgroundNotification(content, entryTime);
      return;
    }
    // A queued slash command runs as a command and shows as one.
    if (!isBlank(content) && !trimLeadingWhiteSpace(content).starts_with('/')) queuedPrompts.push_back(content);
    return;
  }
  if (operation == "popAll") {
    // Taken back into the input box, not delivered.
    if (content.empty()) queuedPrompts.clear();
    // Removes each entry equal to the content, not just the first.
    std::erase(queuedPrompts, content);
    return;
  }
  if ((operation != "dequeue" && operation != "remove") || notification || queuedPrompts.empty()) return;
  // Without the text the oldest prompt goes: notifications are not counted,
  // so a dequeue may be theirs; a delivered copy that follows replaces it.
  auto taken = content.empty() ? queuedPrompts.begin() : std::find(queuedPrompts.begin(), queuedPrompts.end(), content);
  if (taken == queuedPrompts.end()) return;
  const auto stamp = rawString(entry, "timestamp");
  const std::string id = std::string(kQueuedPromptIdPrefix) + (stamp ? std::string(*stamp) : entryId(entry));
  auto block = std::make_shared<UserTextBlock>(id, entryTime, truncateChatTextPayload(*taken));
  // Erasing ends the iterator's use, so the block must have copied the text before this.
  queuedPrompts.erase(taken);
  // Pending until something follows it; a prompt entry with the same text
  // (delivery at the next turn) replaces it.
  block->pending = true;
  append(std::move(block));
}

// Drops pending prompts whose text is delivered further on. For pending "a", delivered "a",
// pending "a", the first is dropped and the last stays, as nothing after it delivers that text.
// One delivery drops all earlier pending copies of the same text. laterTexts count as coming after
// the last block.
ChatBlocks dropResolvedPendingBlocks(const ChatBlocks& blocks, const std::vector<std::string>& laterTexts) {
  // Only a delivered text as long as a pending one can drop it: the others
  // are not hashed at all.
  std::unordered_set<std::size_t> pendingLengths;
  for (const auto& block : blocks) {
    const auto* user = block->as<UserTextBlock>();
    // Equal texts have equal lengths, so this filter can't lose a match; a text that merely shares
    // the length is still compared in full.
    if (user && user->pending) pendingLengths.insert(user->text.size());
  }
  if (pendingLengths.empty()) return blocks;
  // Walking backwards, the delivered prompts seen so far are the later ones.
  // The texts are viewed where the blocks hold them.
  std::unordered_set<std::string_view> deliveredTexts;
  for (const auto& text : laterTexts) {
    if (pendingLengths.contains(text.size())) deliveredTexts.insert(text);
  }
  std::unordered_set<std::string_view> deliveredMessageIds;
  std::vector<bool> dropped(blocks.size(), false);
  bool anyDropped = false;
  // The decrement sits in the condition, so the body sees size - 1 down to 0 and the unsigned
  // index is not used after it wraps.
  for (std::size_t index = blocks.size(); index-- > 0;) {
    const auto* user = blocks[index]->as<UserTextBlock>();
    if (!user) continue;
    const auto& msgId = user->peerOrigin ? user->peerOrigin->msgId : std::nullopt;
    if (!user->pending) {
      if (pendingLengths.contains(user->text.size())) deliveredTexts.insert(user->text);
      if (msgId) deliveredMessageIds.insert(*msgId);
    } else if (deliveredTexts.contains(user->text) || (msgId && deliveredMessageIds.contains(*msgId))) {
      dropped[index] = true;
      anyDropped = true;
    }
  }
  if (!anyDropped) return blocks;
  ChatBlocks kept;
  kept.reserve(blocks.size());
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    if (!dropped[index]) kept.push_back(blocks[index]);
  }
  return kept;
}

// Treats a pending prompt as delivered once something follows it. Duplicates have to be dropped
// first: a block whose flag is cleared here counts as delivered for dropResolvedPendingBlocks and
// would no longer be removed.
ChatBlocks resolvePendingByPosition(const ChatBlocks& blocks, bool laterBlocks) {
  ChatBlocks resolved = blocks;
  // With three blocks and nothing later, the first two are settled and the last may stay pending;
  // with later blocks all three are. The min keeps an empty list at 0 instead of letting the
  // unsigned subtraction wrap.
  const std::size_t settled = laterBlocks ? resolved.size() : resolved.size() - std::min<std::size_t>(resolved.size(), 1);
  for (std::size_t index = 0; index < settled; ++index) {
    const auto* user = resolved[index]->as<UserTextBlock>();
    if (!user || !user->pending) continue;
    // Changes a copy, because the input list shares its blocks with the result.
    auto delivered = std::make_shared<UserTextBlock>(*user);
    delivered->pending = false;
    resolved[index] = std::move(delivered);
  }
  return resolved;
}

}  // namespace claude_parser

// Returns the message text and its sender, or nullopt when the text is no peer message. Either
// sign is enough: an origin of kind "peer" or the tag in the text. Sender fields come from the
// origin where it has a non-empty value, otherwise from the tag's attributes.
std::optional<std::pair<std::string, PeerMessageOrigin>> extractCrossSessionMessage(
    std::string_view text, const std::optional<transcript_json::Object>& origin) {
  using claude_parser::originString;
  using claude_parser::tagAttribute;
  static const Regex startTagRe(R"(<cross-session-message\b([^>]*)>)");
  static const Regex preambleRe(R"(^Another Claude session sent a message:\s*(?:\r?\n)?)");
  static const Regex fromRe(claude_parser::attributePattern("from"));
  static const Regex fromNameRe(claude_parser::attributePattern("from-name"));
  static const Regex fromModeRe(claude_parser::attributePattern("from-mode"));
  static constexpr std::string_view kEndTag = "</cross-session-message>";

  const bool isPeer = origin && transcript_json::rawString(*origin, "kind") == "peer";
  const auto tag = !containsText(text, "<cross-session-message") ? std::nullopt : startTagRe.match(text);
  if (!isPeer && !tag) return std::nullopt;

  PeerMessageOrigin sender;
  sender.from = originString(origin, "from").value_or(tagAttribute(tag, fromRe).value_or(""));
  const auto verifiedPid = origin ? transcript_json::exactInteger(*origin, "verifiedPeerPid") : std::nullopt;
  // A verified pid below 1 counts as absent; the pid is then read from the address, and stays
  // empty if that has no socket file of the expected form.
  sender.pid = verifiedPid && *verifiedPid >= 1 ? verifiedPid : claude_parser::pidFromAddress(sender.from);
  sender.name = originString(origin, "name");
  if (!sender.name) sender.name = tagAttribute(tag, fromNameRe);
  sender.mode = originString(origin, "fromMode");
  if (!sender.mode) sender.mode = tagAttribute(tag, fromModeRe);
  sender.msgId = originString(origin, "msg_id");
  sender.channel = PeerMessageChannel::socket;

  std::string_view body = text;
  // With a tag, only what follows it up to the closing tag is the message, and text before the tag
  // is left out. An origin without a tag makes the whole text the body.
  if (tag) {
    const std::string_view rest = text.substr(tag->end());
    body = rest.substr(0, findText(rest, kEndTag));
  }
  const auto originBody = originString(origin, "body");
  // A non-empty body in the origin wins over the one cut from the text.
  const std::string trimmedBody = claude_parser::trimmed(originBody ? std::string_view(*originBody) : body);

  std::string result = trimmedBody;
  // The pattern is anchored at the start, so it relies on the trimming above. "Another Claude
  // session sent a message:\nhi" becomes "hi"; the same words further into the message stay.
  if (const auto preamble = preambleRe.match(trimmedBody)) {
    result = claude_parser::trimmed(std::string_view(trimmedBody).substr(preamble->end()));
  }
  return std::make_pair(std::move(result), std::move(sender));
}

}  // namespace vessa
