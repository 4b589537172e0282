/*
 * Turns a stored JSON projection of a chat back into the immutable values the views use, either a
 * whole session or one block. Data flows from a header check through the block list to the
 * session's own members, with small readers for each nested record. Those readers share the
 * helpers at the top, which carry the path of the current object so that an error raised here can
 * name the member at fault. Decoding is all or nothing: a failed check throws, and no partly
 * filled session is returned. No state is kept between calls.
 */
#include "domain/chat/chat_render_codec.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

// The root object has an empty path, so its members are named bare: "session" rather than
// ".session". Under a path "block", the key "kind" gives "block.kind".
std::string pathOf(const JsonObjectReader& object, std::string_view key) {
  std::string path = object.path();
  if (!path.empty()) path += '.';
  path += key;
  return path;
}

// Indexes count from zero, so the third element of "session.worktimeIntervals" is
// "session.worktimeIntervals[2]".
std::string elementPath(const std::string& arrayPath, std::size_t index) {
  return arrayPath + "[" + std::to_string(index) + "]";
}

// Null or absent gives none; anything else must be an ISO 8601 text.
std::optional<Instant> readDate(const JsonObjectReader& object, std::string_view key) {
  const auto text = object.optionalString(key);
  if (!text) return std::nullopt;
  auto instant = Instant::parseIso8601(*text);
  if (!instant) throw FormatError("\"" + pathOf(object, key) + "\": not a date-time: " + *text);
  return instant;
}

// The dereference relies on the check before it. Once a text is known to be present, readDate
// either returns an instant or throws, so it cannot come back empty.
Instant requireDate(const JsonObjectReader& object, std::string_view key) {
  object.requireString(key);  // missing, null and non-text fail here first
  return *readDate(object, key);
}

// The shape of the lookup functions such as toolKindByName. Passing one by address lets the
// compiler deduce Enum, so callers need not spell it out.
template <class Enum>
using EnumByName = std::optional<Enum> (*)(std::string_view);

// Absence and an unknown name are kept apart: no text gives none, while a name the lookup does not
// know throws. With toolStatusByName, "denied" gives ToolStatus::denied and "skipped" fails. An
// enum value added on the writer's side must therefore be known here before such data can be read.
template <class Enum>
std::optional<Enum> optionalEnum(const JsonObjectReader& object, std::string_view key, EnumByName<Enum> byName) {
  const auto name = object.optionalString(key);
  if (!name) return std::nullopt;
  const auto value = byName(*name);
  if (!value) throw FormatError("\"" + pathOf(object, key) + "\": unknown value " + *name);
  return value;
}

// The first call rules out an absent name, which is what allows the result of optionalEnum to be
// dereferenced.
template <class Enum>
Enum requireEnum(const JsonObjectReader& object, std::string_view key, EnumByName<Enum> byName) {
  object.requireString(key);
  return *optionalEnum(object, key, byName);
}

// One element of another type fails the whole list instead of being dropped: ["a", 3] under
// "block.imagePaths" is reported at "block.imagePaths[1]".
std::vector<std::string> stringList(const Json& array, const std::string& path) {
  std::vector<std::string> texts;
  texts.reserve(array.size());
  for (std::size_t index = 0; index < array.size(); ++index) {
    const Json& element = array[index];
    if (!element.is_string()) throw FormatError("\"" + elementPath(path, index) + "\": expected a string");
    texts.push_back(element.get_ref<const std::string&>());
  }
  return texts;
}

// Applies `read` to each element in order and collects the results; the item type is whatever
// `read` returns. Each reader gets the element's indexed path, so errors from nested members still
// say which element they came from.
template <class Read>
auto objectList(const Json& array, const std::string& path, Read read) {
  std::vector<decltype(read(std::declval<const JsonObjectReader&>()))> items;
  items.reserve(array.size());
  for (std::size_t index = 0; index < array.size(); ++index) {
    items.push_back(read(JsonObjectReader(array[index], elementPath(path, index))));
  }
  return items;
}

// A missing contextTokens still yields a ChatUsage, with an empty count. That differs from a
// session without a usage object, whose usage stays unset.
ChatUsage readUsage(const JsonObjectReader& usage) {
  // The writer's full usage record is checked whole though only the
  // context count is shown.
  usage.requireInt("inputTokens");
  usage.requireInt("outputTokens");
  usage.requireInt("cacheReadTokens");
  usage.requireInt("cacheCreationTokens");
  usage.optionalInt("contextWindow");
  return ChatUsage{.contextTokens = usage.optionalInt("contextTokens")};
}

// Reading into locals fixes the order of the checks: if several members are bad, the error is
// about start first, then end, kind and id.
WorktimeInterval readWorktimeInterval(const JsonObjectReader& interval) {
  auto start = requireDate(interval, "start");
  auto end = requireDate(interval, "end");
  auto kind = requireEnum(interval, "kind", &worktimeKindByName);
  return WorktimeInterval{start, end, kind, interval.requireString("id")};
}

// The channel is the only member that must be present. An absent sender becomes an empty text
// because `from` is a plain string, while the other fields can stay unset.
PeerMessageOrigin readPeerOrigin(const JsonObjectReader& peer) {
  PeerMessageOrigin origin;
  origin.from = peer.optionalString("from").value_or("");
  origin.name = peer.optionalString("name");
  origin.pid = peer.optionalInt("pid");
  origin.mode = peer.optionalString("mode");
  origin.msgId = peer.optionalString("msgId");
  origin.channel = requireEnum(peer, "channel", &peerMessageChannelByName);
  origin.senderSessionId = peer.optionalString("senderSessionId");
  origin.senderAgent = optionalEnum(peer, "senderAgent", &agentKindByName);
  origin.senderCwd = peer.optionalString("senderCwd");
  // Read only for its check; PeerMessageOrigin has no field for it.
  peer.optionalString("senderTranscriptPath");
  return origin;
}

// Both arrays must be present, though either may be empty.
MemoryCitation readMemoryCitation(const JsonObjectReader& citation) {
  MemoryCitation result;
  result.rolloutIds = stringList(citation.requireArray("rolloutIds"), pathOf(citation, "rolloutIds"));
  result.entries = objectList(citation.requireArray("entries"), pathOf(citation, "entries"),
                              [](const JsonObjectReader& entry) {
                                return MemoryCitationEntry{
                                    .file = entry.requireString("file"),
                                    .lineStart = entry.optionalInt("lineStart"),
                                    .lineEnd = entry.optionalInt("lineEnd"),
                                    .note = entry.optionalString("note"),
                                };
                              });
  return result;
}

QuestionItem readQuestion(const JsonObjectReader& question) {
  QuestionItem item;
  item.question = question.requireString("question");
  item.header = question.optionalString("header");
  item.multiSelect = question.requireBool("multiSelect");
  item.answer = question.optionalString("answer");
  // The options array is required even for a question without choices, which is written as an
  // empty array.
  item.options = objectList(question.requireArray("options"), pathOf(question, "options"),
                            [](const JsonObjectReader& option) {
                              return QuestionOption{.label = option.requireString("label"),
                                                    .description = option.optionalString("description")};
                            });
  return item;
}

// `peer` comes ready from readBlock, which looks it up before it knows the block's type. The block
// is filled through a non-const pointer and becomes const on return, so every field has to be set
// here.
ChatBlockPtr readUser(const JsonObjectReader& block, std::string id, std::optional<Instant> createdAt,
                      const std::optional<JsonObjectReader>& peer) {
  auto user = std::make_shared<UserTextBlock>(std::move(id), createdAt, block.requireString("text"));
  user->promptId = block.optionalString("promptId");
  user->commandName = block.optionalString("commandName");
  user->imageCount = block.requireInt("imageCount");
  // Absent paths leave the vector empty. The count read above stands on its own and is not derived
  // from the number of paths.
  if (const Json* paths = block.optionalArray("imagePaths")) {
    user->imagePaths = stringList(*paths, pathOf(block, "imagePaths"));
  }
  user->commandOutput = block.optionalString("commandOutput");
  user->commandOutputIsError = block.requireBool("commandOutputIsError");
  user->commandCompleted = block.requireBool("commandCompleted");
  // An absent flag counts as delivered, unlike the two command flags above, which must be written
  // out.
  user->pending = block.optionalBool("pending").value_or(false);
  if (peer) user->peerOrigin = readPeerOrigin(*peer);
  return user;
}

ChatBlockPtr readAssistant(const JsonObjectReader& block, std::string id, std::optional<Instant> createdAt,
                           const std::optional<JsonObjectReader>& citation) {
  auto text = std::make_shared<AssistantTextBlock>(std::move(id), createdAt, block.requireString("text"));
  text->isCommentary = block.requireBool("isCommentary");
  text->isNarration = block.requireBool("isNarration");
  // Text without this flag is taken as already in the transcript, not as provisional live text.
  text->isLive = block.optionalBool("isLive").value_or(false);
  if (citation) text->memoryCitation = readMemoryCitation(*citation);
  return text;
}

// Kind and status are read before the block is built: the constructor needs the kind, and it
// leaves the status at running until the stored one is assigned.
ChatBlockPtr readTool(const JsonObjectReader& block, std::string id, std::optional<Instant> createdAt) {
  auto toolName = block.requireString("toolName");
  const auto kind = requireEnum(block, "kind", &toolKindByName);
  const auto status = requireEnum(block, "status", &toolStatusByName);
  auto tool = std::make_shared<ToolCallBlock>(std::move(id), createdAt, std::move(toolName), kind,
                                              block.requireString("title"));
  tool->status = status;
  tool->subtitle = block.optionalString("subtitle");
  tool->command = block.optionalString("command");
  tool->output = block.optionalString("output");
  tool->isTruncated = block.requireBool("isTruncated");
  tool->exitCode = block.optionalInt("exitCode");
  tool->diffUnified = block.optionalString("diffUnified");
  tool->filePath = block.optionalString("filePath");
  tool->lineStart = block.optionalInt("lineStart");
  tool->lineEnd = block.optionalInt("lineEnd");
  if (const Json* todos = block.optionalArray("todos")) {
    tool->todos = objectList(*todos, pathOf(block, "todos"), [](const JsonObjectReader& todo) {
      return TodoItem{.text = todo.requireString("text"), .status = todo.requireString("status")};
    });
  }
  tool->todoStatus = block.optionalString("todoStatus");
  if (const Json* questions = block.optionalArray("questions")) {
    tool->questions = objectList(*questions, pathOf(block, "questions"), readQuestion);
  }
  tool->inputSummary = block.optionalString("inputSummary");
  tool->resultSummary = block.optionalString("resultSummary");
  // The condition tests presence, not value, so a stored 0 still sets a duration of zero. The
  // count goes to ChatDuration unscaled.
  if (const auto micros = block.optionalInt("durationUs")) tool->duration = ChatDuration(*micros);
  tool->isImage = block.requireBool("isImage");
  tool->isBackground = block.requireBool("isBackground");
  tool->backgroundDone = block.requireBool("backgroundDone");
  tool->backgroundOutputFile = block.optionalString("backgroundOutputFile");
  tool->agentId = block.optionalString("agentId");
  tool->agentType = block.optionalString("agentType");
  tool->toolUseCount = block.optionalInt("toolUseCount");
  tool->tokenCount = block.optionalInt("tokenCount");
  return tool;
}

// Builds a plain DividerBlock whatever class the divider had when it was written. Readers that
// switch on type() see no difference, since subclasses keep the base's type.
ChatBlockPtr readDivider(const JsonObjectReader& block, std::string id, std::optional<Instant> createdAt) {
  const auto kind = requireEnum(block, "kind", &dividerKindByName);
  auto divider = std::make_shared<DividerBlock>(std::move(id), createdAt, kind, block.optionalString("label"));
  divider->detail = block.optionalString("detail");
  divider->rollbackTurns = block.optionalInt("rollbackTurns");
  return divider;
}

// The text is required even when unknownError is set and the view shows the generic text instead.
// An empty compactText is kept distinct from an absent one because it has its own meaning for an
// info notice.
ChatBlockPtr readNotice(const JsonObjectReader& block, std::string id, std::optional<Instant> createdAt) {
  const auto kind = requireEnum(block, "kind", &noticeKindByName);
  auto notice = std::make_shared<NoticeBlock>(std::move(id), createdAt, kind, block.requireString("text"));
  notice->unknownError = block.requireBool("unknownError");
  notice->centered = block.requireBool("centered");
  notice->compactText = block.optionalString("compactText");
  return notice;
}

// Reads what all blocks share, then picks the reader by the "type" member. These names belong to
// the stored format and are not the ChatBlockType names: "tool" stands for toolCall and "boundary"
// for turnBoundary. A new block type needs a branch here. `id` is moved in each branch, which
// works because every branch returns.
ChatBlockPtr readBlock(const JsonObjectReader& block) {
  auto id = block.requireString("id");
  const auto createdAt = readDate(block, "timestamp");
  // Checked on every block type, read only by the type they belong to.
  const auto peer = block.optionalObject("peerOrigin");
  const auto citation = block.optionalObject("memoryCitation");

  // Looked up by hand so that a missing or non-text type becomes an empty view, matches no branch
  // and ends in the same error as an unknown name. The view borrows the JSON's own text and must
  // not outlive it.
  const auto typeMember = block.json().find("type");
  const std::string_view type = typeMember != block.json().end() && typeMember->is_string()
                                    ? std::string_view(typeMember->get_ref<const std::string&>())
                                    : std::string_view();
  if (type == "user") return readUser(block, std::move(id), createdAt, peer);
  if (type == "assistant") return readAssistant(block, std::move(id), createdAt, citation);
  if (type == "thinking") {
    // Thinking may come without text and then gets an empty one; user and assistant blocks must
    // have theirs.
    auto text = block.optionalString("text").value_or("");
    auto thinking = std::make_shared<ThinkingBlock>(std::move(id), createdAt, std::move(text));
    thinking->isPartial = block.requireBool("isPartial");
    return thinking;
  }
  if (type == "tool") return readTool(block, std::move(id), createdAt);
  if (type == "divider") return readDivider(block, std::move(id), createdAt);
  if (type == "notice") return readNotice(block, std::move(id), createdAt);
  if (type == "boundary") return std::make_shared<TurnBoundaryBlock>(std::move(id), createdAt);
  // An unknown block is not skipped, so a single one makes the whole session fail to decode.
  throw FormatError("Unknown chat block variant");
}

// Tells whether the projection is one this decoder understands; all three header members must
// match.
bool headerMatches(const Json& projection) {
  if (!projection.is_object()) return false;
  const auto version = projection.find("schema_version");
  // The type test comes first because get<double> throws on a text. Comparing as double accepts
  // both 1 and 1.0, while "1" and 2 are refused.
  if (version == projection.end() || !version->is_number() || version->get<double>() != 1.0) return false;
  const auto kind = projection.find("projection_kind");
  if (kind == projection.end() || *kind != "app_chat_render") return false;
  const auto visibility = projection.find("visibility");
  return visibility != projection.end() && *visibility == "owner_private";
}

}  // namespace

// For a block on its own, without the header check or the "variant" wrapper that a session's
// entries have. Error paths start at "block".
ChatBlockPtr decodeChatBlock(const Json& block) { return readBlock(JsonObjectReader(block, "block")); }

ChatSessionData decodeChatSession(const Json& projection) {
  // Checked before anything else, so a projection of another kind or version gets this one error
  // instead of a complaint about some member.
  if (!headerMatches(projection)) throw FormatError("Unsupported chat projection");
  const JsonObjectReader root(projection);
  const auto session = root.requireObject("session");

  const Json& entries = root.requireArray("blocks");
  ChatBlocks blocks;
  blocks.reserve(entries.size());
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const JsonObjectReader entry(entries[index], elementPath("blocks", index));
    // Each entry is a wrapper whose "variant" member holds the block itself. The order of the
    // array becomes the order of the list.
    blocks.push_back(readBlock(entry.requireObject("variant")));
  }

  // Members not assigned below keep their defaults: cwd, headOffset, windowStart, generation and
  // verified are not taken from the projection.
  ChatSessionData data;
  data.agent = requireEnum(session, "agent", &agentKindByName);
  data.sessionId = session.requireString("sessionId");
  data.piFlavor = optionalEnum(session, "piFlavor", &piFlavorByName);
  data.title = session.optionalString("title");
  data.gitBranch = session.optionalString("gitBranch");
  data.model = session.optionalString("model");
  data.modelAt = readDate(session, "modelAt");
  data.modelReceiptLabel = session.optionalString("modelReceiptLabel");
  data.modelReceiptAt = readDate(session, "modelReceiptAt");
  data.thinkingLevel = session.optionalString("thinkingLevel");
  data.thinkingLevelAt = readDate(session, "thinkingLevelAt");
  data.permissionMode = session.optionalString("permissionMode");
  data.permissionAt = readDate(session, "permissionAt");
  data.sandboxPolicy = session.optionalString("sandboxPolicy");
  data.approvalPolicy = session.optionalString("approvalPolicy");
  data.searchEnabled = session.optionalBool("searchEnabled");
  if (const auto usage = session.optionalObject("usage")) data.usage = readUsage(*usage);
  data.truncatedHead = session.requireBool("truncatedHead");
  data.hasMore = session.requireBool("hasMore");
  // The vector is built in full and only then shared as const. An empty array gives an empty list,
  // so the pointer is never null.
  data.worktimeIntervals = std::make_shared<const std::vector<WorktimeInterval>>(
      objectList(session.requireArray("worktimeIntervals"), pathOf(session, "worktimeIntervals"),
                 readWorktimeInterval));
  data.openTurnStart = readDate(session, "openTurnStart");
  data.openTurnLastActivity = readDate(session, "openTurnLastActivity");
  // The writer's counts stand; the blocks are not recounted.
  data.runningBackgroundCount = session.requireInt("runningBackgroundCount");
  // Both counts are required here although the fields are optional. They hold while the session
  // keeps this block list; copyWith recounts when it is given another list object.
  data.runningSubagentCount = session.requireInt("runningSubagentCount");
  data.blocks = makeChatBlockList(std::move(blocks));
  return data;
}

}  // namespace vessa
