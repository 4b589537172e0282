/*
 * Builds the shell command that lists a project's Grok sessions on a host and turns its output
 * back into session refs. The command picks one of three readers (find with awk, python3, or a
 * plain sh loop), and all of them print the same marked sections, so a change to the format must
 * be made in each reader and in the parser. Parsing first finds the closing marker, then reads the
 * sections with a summary, then the live ones that have only a chat history. A set of ids seen so
 * far spans both passes, so a session's summary wins over a live section. One pair of row decoders
 * also serves the whole listing, and a decoded row is valid only until the next one.
 */
#include "domain/discovery_grok/grok_session_discovery.h"

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "domain/chat/grok/grok_updates_parser.h"
#include "domain/chat/parsing/transcript_json.h"
#include "domain/chat/pasted_images.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "domain/discovery/discovery_output.h"
#include "domain/discovery/exchange_line_classifier.h"
#include "domain/host_output/marker_output.h"
#include "domain/projects/project_rules.h"

namespace vessa {

namespace {

// How much of the end of updates.jsonl is printed under ###GROK_TAIL. The three readers all take
// the number from here, which keeps their output the same for the same file.
constexpr std::int64_t kTailBytes = 65536;
// The row that gives a live session its title is searched for only within these first bytes of
// chat_history.jsonl.
constexpr std::int64_t kLiveHeadBytes = 65536;
// Cuts the printed prompt row. A longer row arrives without its end, does not decode, and leaves
// the live session without a title.
constexpr std::int64_t kLiveRowBytes = 4096;
// This pattern and the next are run by grep, by Python's re and by awk, so they may use only
// syntax that means the same in all three. They match compact JSON only: a space after the colon
// would not match.
constexpr std::string_view kSummaryExchangeRegex = R"re("sessionUpdate":"(user_message_chunk|turn_completed)")re";
constexpr std::string_view kLiveExchangeRegex = R"re("type":"(user|assistant)")re";
constexpr std::size_t kTitleCodePoints = 4096;

// (offset of the marker's first character, offset after its line) of the
// first line starting with `marker`; npos when none.
std::pair<std::size_t, std::size_t> findLineStarting(std::string_view text, std::string_view marker,
                                                     bool wholeLine) {
  // With wholeLine, a marker followed by more text on its line is refused. In "###GROK_TAIL\nabc"
  // the marker has 12 characters, so the result is {0, 13}, and 13 is where "abc" starts. Without
  // wholeLine the second offset is just one character past the marker, so such a caller should use
  // only the first.
  const auto lineAt = [&](std::size_t at) -> std::optional<std::pair<std::size_t, std::size_t>> {
    const std::size_t after = at + marker.size();
    if (wholeLine && after != text.size() && text[after] != '\n') return std::nullopt;
    return std::pair{at, std::min(after + (after < text.size() ? 1 : 0), text.size())};
  };
  // The start of the text has no line feed before it, so the search below cannot find a marker
  // there.
  if (text.starts_with(marker)) {
    if (const auto found = lineAt(0)) return *found;
  }
  // Looked for with its line feed: the marker's first characters are common inside rows.
  const std::string lineMarker = "\n" + std::string(marker);
  std::size_t at = 0;
  while ((at = text.find(lineMarker, at)) != std::string_view::npos) {
    if (const auto found = lineAt(at + 1)) return *found;
    // Steps past the line feed of a refused candidate; without this the same place would be found
    // again for ever.
    ++at;
  }
  return {std::string_view::npos, std::string_view::npos};
}

// Counts the bytes that begin a UTF-8 character and skips continuation bytes (10xxxxxx), so the
// cut never splits a character. For "aéb" and a count of 2, the bytes are 61 C3 A9 62: the third
// beginning is at index 3, and the first three bytes are returned.
std::string firstCodePoints(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == count) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

// The first line of a section, after its marker. The path is the transcript file in a summary
// section but the session's folder in a live one.
struct Header {
  // Seconds since the epoch; listedOf turns them into milliseconds.
  std::int64_t time = 0;
  // Stays -1 when the size cannot be read, which differs from 0 for an empty file.
  std::int64_t size = -1;
  std::string path;
};

// Time, size and the rest of the line, tabs and all, as the path.
std::optional<Header> parseHeader(std::string_view line) {
  const std::size_t first = line.find('\t');
  // A missing first tab is passed on as npos, because npos + 1 wraps to 0 and would start the
  // search again at the beginning of the line.
  const std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // A header without a readable time is refused, since the time is the last fallback for a
  // session's date; a bad size only becomes -1.
  const auto time = parseDecimalInt64(trimWhiteSpace(line.substr(0, first)));
  if (!time) return std::nullopt;
  Header header{.time = *time,
                .size = parseDecimalInt64(trimWhiteSpace(line.substr(first + 1, second - first - 1))).value_or(-1)};
  header.path = std::string(trimWhiteSpace(line.substr(second + 1)));
  if (header.path.empty()) return std::nullopt;
  return header;
}

std::optional<std::string> textMember(const Json& object, const char* key) {
  return nonEmptyString(jsonMember(object, key));
}

namespace json = transcript_json;

// A member that is present and not null, as jsonMember gives it.
std::optional<json::Element> presentMember(const json::Object& object, std::string_view key) {
  auto value = json::member(object, key);
  if (!value || value->is_null()) return std::nullopt;
  return value;
}

// A text as it stands, any other value as its JSON, kept in `written`.
std::string_view textOf(const json::Element& value, std::string& written) {
  // The view may point into `written`, so that string must outlive it and must not be reused while
  // the view is still read.
  if (const auto text = json::rawString(value)) return *text;
  written = jsonTextOf(value);
  return written;
}

// nonEmptyString of the member.
std::optional<std::string> textMember(const json::Object& object, std::string_view key) {
  // Values that are not text count too: an id given as the number 42 becomes "42". The result is a
  // copy, so it stays valid after the reader moves on to another row.
  const auto value = presentMember(object, key);
  if (!value) return std::nullopt;
  std::string written;
  const std::string_view trimmed = trimWhiteSpace(textOf(*value, written));
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// tryJson's test before it decodes: braces at both ends once trimmed.
bool bracedRow(std::string_view line) {
  const std::string_view trimmed = trimWhiteSpace(line);
  return trimmed.starts_with('{') && trimmed.ends_with('}');
}

// The object refers to memory held by the reader, so take what is needed from it before the same
// reader decodes another row. Text without braces is refused before it costs a decode.
std::optional<json::Object> decodeRow(ExchangeLineReader& reader, std::string_view line) {
  if (!bracedRow(line)) return std::nullopt;
  const auto value = reader.decode(trimWhiteSpace(line));
  return value ? json::asObject(*value) : std::nullopt;
}

bool ownedByProject(std::string_view cwd, std::string_view projectPath, const std::vector<std::string>& excluded) {
  return project_rules::projectOwnsPath(cwd, projectPath, excluded);
}

// Maps a session id to its working directory. Entries lacking either are skipped, and for a
// repeated id the last entry wins. A broken list yields an empty map, so the sessions are still
// shown, just not as active.
std::map<std::string, std::string> activeMap(std::string_view text) {
  std::map<std::string, std::string> active;
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return active;
  Json list;
  try {
    list = parseJson(trimmed);
  } catch (const std::exception&) {
    return active;  // an unreadable active list means no known live session
  }
  if (!list.is_array()) return active;
  for (const Json& item : list) {
    if (!item.is_object()) continue;
    const auto id = textMember(item, "session_id");
    const auto cwd = textMember(item, "cwd");
    if (id && cwd) active.insert_or_assign(*id, *cwd);
  }
  return active;
}

ListedFile listedOf(const AgentSessionRef& ref, const Header& header) {
  return ListedFile{.agent = AgentKind::grok,
                    .id = ref.id,
                    .path = ref.filePath,
                    .mtimeMs = header.time * 1000,
                    .size = header.size,
                    .title = ref.title};
}

// Gives nullopt rather than an empty title, so callers need only test whether a title is there.
std::optional<std::string> titleOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string title = titleFromPrompt(*text);
  if (title.empty()) return std::nullopt;
  return title;
}

// One of each for all sessions of a listing, so their buffers are allocated once.
struct Readers {
  // Holds one decoded row at a time, and is shared by the summary and live passes.
  ExchangeLineReader rows;
  transcript_json::LineDecoder updates;
};

// The working directory travels beside the ref because the check against the active list needs it
// after this session is parsed.
struct SummarySession {
  AgentSessionRef ref;
  Header header;
  std::string cwd;
};

// Reads one section in the order it was printed: header line, summary JSON, ###GROK_TAIL, the end
// of the update log, ###REPLY, the matching exchange rows. A section without a usable header,
// summary, id or working directory is dropped without affecting the others.
std::optional<SummarySession> summarySession(std::string_view section, std::string_view projectPath,
                                             const std::vector<std::string>& excludedPaths,
                                             std::unordered_set<std::string>& seen, Instant now,
                                             Readers& readers) {
  ExchangeLineReader& reader = readers.rows;
  const std::size_t lineEnd = section.find('\n');
  if (lineEnd == std::string_view::npos) return std::nullopt;
  const auto header = parseHeader(section.substr(0, lineEnd));
  if (!header) return std::nullopt;
  std::string_view body = section.substr(lineEnd + 1);
  // Folders are printed in name order, so live sections can follow this summary before the next
  // one starts. They are cut off here, or their rows would be read as this session's exchange.
  if (const auto live = findLineStarting(body, "###GROK_LIVE:", false); live.first != std::string_view::npos) {
    body = body.substr(0, live.first);
  }
  std::string_view summaryText = body;
  std::string_view tailRegion;
  if (const auto tail = findLineStarting(body, "###GROK_TAIL", true); tail.first != std::string_view::npos) {
    summaryText = body.substr(0, tail.first);
    tailRegion = body.substr(tail.second);
  }
  summaryText = trimWhiteSpace(summaryText);
  tailRegion = trimWhiteSpace(tailRegion);
  const auto [updateTail, exchange] = splitAtMarker(tailRegion, "###REPLY", true);

  const auto summary = decodeRow(reader, summaryText);
  if (!summary) return std::nullopt;
  const auto info = presentMember(*summary, "info");
  const auto infoObject = info ? json::asObject(*info) : std::nullopt;
  const auto id = infoObject ? textMember(*infoObject, "id") : std::nullopt;
  const auto cwd = infoObject ? textMember(*infoObject, "cwd") : std::nullopt;
  if (!id || !cwd) return std::nullopt;
  // The id is taken before the ownership test, so a session that belongs to another project also
  // blocks a live section with the same id. Of two summaries with one id, the first wins.
  if (!seen.insert(*id).second) return std::nullopt;
  if (!ownedByProject(*cwd, projectPath, excludedPaths)) return std::nullopt;
  // Kept now: the reader's next line replaces the summary. Read only when
  // the activity gives no time.
  std::string written;
  const auto timeText = [&](std::string_view key) -> std::optional<std::string> {
    const auto value = presentMember(*summary, key);
    return value ? std::optional<std::string>(textOf(*value, written)) : std::nullopt;
  };
  const auto updatedAt = timeText("updated_at");
  const auto lastActiveAt = timeText("last_active_at");
  // The generated title is preferred, and session_summary is used only when that member is missing
  // or blank.
  auto generated = textMember(*summary, "generated_title");
  auto title = titleOf(generated ? generated : textMember(*summary, "session_summary"));
  auto model = textMember(*summary, "current_model_id");

  std::optional<ChatSessionData> chat;
  SessionActivity activity;
  // The tail is empty for a session whose transcript is chat_history.jsonl, and `chat` then stays
  // unset; only the exchange rows and the dates in the summary can tell its state.
  if (!updateTail.empty()) {
    chat = parseGrokUpdates(updateTail, true, GrokParseOptions{.summaryJson = std::string(summaryText)},
                            readers.updates);
    activity = deriveSessionActivity(*chat);
    const ChatBlocks& blocks = *chat->blocks;
    // A log that ends with a turn boundary is finished, whatever state was derived from the blocks
    // before it. The boundary's own time is used if it has one, else the derived time; the reply
    // preview is kept.
    if (!blocks.empty() && blocks.back()->type() == ChatBlockType::turnBoundary) {
      const auto at = blocks.back()->createdAt ? blocks.back()->createdAt : activity.at;
      activity = SessionActivity{.state = SessionActivityState::completed, .at = at, .replyPreview = activity.replyPreview};
    } else {
      activity = demoteStaleWorking(activity, activity.at, now);
    }
  }
  const ExchangeSignals signals = reader.classifyLines(AgentKind::grok, exchange);
  const auto& prompt = signals.lastPromptAt;
  const auto& reply = signals.lastReplyAt;
  // Reconciles the exchange rows with the tail. A prompt with no reply at or after it means
  // working, but only if the tail gave no time: prompt 10:05 and reply 10:01 qualify. A reply as
  // late as the prompt means completed, unless the tail's activity is later: with prompt and reply
  // both at 10:05, a tail time of 10:04 gives way and one of 10:06 stands.
  if (prompt && !(reply && *reply >= *prompt) && !activity.at) {
    activity = SessionActivity{.state = SessionActivityState::working, .at = prompt, .reason = "Working"};
  } else if (reply && (!prompt || *reply >= *prompt) && (!activity.at || !(*activity.at > *reply))) {
    activity = SessionActivity{.state = SessionActivityState::completed, .at = reply, .replyPreview = activity.replyPreview};
  }
  activity = mergeSessionActivityExchangeSignals(activity, prompt, reply);

  AgentSessionRef ref;
  ref.agent = AgentKind::grok;
  ref.id = *id;
  ref.filePath = header->path;
  // Replaces just the 12 characters of "summary.json" and so keeps the slash: "/s/summary.json"
  // becomes "/s/updates.jsonl". A path that names chat_history.jsonl stays as it is.
  if (ref.filePath.ends_with("/summary.json")) {
    ref.filePath.replace(ref.filePath.size() - 12, 12, "updates.jsonl");
  }
  if (!isValidSessionRefIdentity(ref.id, ref.filePath)) return std::nullopt;
  // A date that is missing or does not parse gives nullopt, so the next source below is tried.
  const auto localTime = [](const std::optional<std::string>& text) -> std::optional<Instant> {
    const auto parsed = text ? Instant::parseIso8601(*text) : std::nullopt;
    return parsed ? std::optional<Instant>(parsed->toLocal()) : std::nullopt;
  };
  // The order runs from the most telling time to the weakest: activity, updated_at,
  // last_active_at, then the newest file time from the header. The header always has a time, so
  // updatedAt is set for each returned session.
  ref.updatedAt = activity.at;
  if (!ref.updatedAt) ref.updatedAt = localTime(updatedAt);
  if (!ref.updatedAt) ref.updatedAt = localTime(lastActiveAt);
  if (!ref.updatedAt) ref.updatedAt = Instant::fromSecondsSinceEpoch(header->time);
  ref.title = std::move(title);
  setFetchedActivity(ref, activity, signals);
  ref.runningTaskCount = chat ? runningTaskCount(*chat) : 0;
  ref.model = std::move(model);
  return SummarySession{std::move(ref), *header, *cwd};
}

// Judges a chat history by its last classified row: a prompt means working, a reply means
// completed. The activity is dated by the file's modification time, while the signals keep the
// times of the rows. If no row is classified, the result is left at its defaults.
GrokLiveExchange liveExchangeActivity(std::string_view exchangeLines, Instant modifiedAt, ExchangeLineReader& reader) {
  GrokLiveExchange live;
  bool any = false;
  bool lastIsPrompt = false;
  std::optional<std::string> replyText;
  forEachLine(exchangeLines, [&](std::string_view line) {
    const auto row = reader.decode(line);
    const auto classified = row ? ExchangeLineReader::classifyRow(AgentKind::grok, *row, modifiedAt) : std::nullopt;
    if (!classified) return;
    any = true;
    auto& kept = classified->kind == ExchangeLineKind::prompt ? live.signals.lastPromptAt : live.signals.lastReplyAt;
    // Keeps the latest time of each kind, which need not be the last row's, whereas the state goes
    // by the order of the rows.
    if (!kept || classified->at > *kept) kept = classified->at;
    lastIsPrompt = classified->kind == ExchangeLineKind::prompt;
    if (lastIsPrompt) {
      replyText.reset();
      return;
    }
    // Valid JSON between braces is an object, so the bracedRow test is what makes it right to
    // dereference asObject here. The last reply row alone gives the preview: if it has no readable
    // text, the text of an earlier reply is not used.
    const auto content = bracedRow(line) ? presentMember(*json::asObject(*row), "content") : std::nullopt;
    replyText = content ? grokChatHistoryUserText(*content) : std::nullopt;
  });
  if (!any) return live;
  if (lastIsPrompt) {
    live.activity = SessionActivity{.state = SessionActivityState::working,
                                    .at = modifiedAt,
                                    .anchorAt = modifiedAt,
                                    .anchorIsReply = false};
  } else {
    live.activity = SessionActivity{.state = SessionActivityState::completed,
                                    .at = modifiedAt,
                                    .replyPreview = flattenReplyPreview(replyText.value_or(""))};
  }
  return live;
}

// Handles a folder that has a chat history but no summary. The header holds the folder, whose name
// is the session id; then come the first prompt row, ###REPLY, the exchange rows and
// ###GROK_LIVE_END. No working directory is read here: the folder lies in the directory named
// after the project.
std::optional<std::pair<AgentSessionRef, Header>> liveSession(std::string_view section,
                                                              std::unordered_set<std::string>& seen,
                                                              ExchangeLineReader& reader) {
  // The id comes from a folder name, so folders not named in the 8-4-4-4-12 hexadecimal form are
  // not taken for sessions. Being static, the pattern is compiled only once.
  static const Regex liveId(
      R"(^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$)");
  const std::size_t lineEnd = section.find('\n');
  if (lineEnd == std::string_view::npos) return std::nullopt;
  const auto header = parseHeader(section.substr(0, lineEnd));
  if (!header) return std::nullopt;
  const std::string_view body = section.substr(lineEnd + 1);
  const auto end = findLineStarting(body, "###GROK_LIVE_END", true);
  // Without its end marker the section was cut short, and its last row cannot be relied on to tell
  // the state.
  if (end.first == std::string_view::npos) return std::nullopt;
  // A path without a slash works too: rfind gives npos, adding 1 wraps to 0, and the whole path is
  // the id.
  const std::string id(header->path.substr(header->path.rfind('/') + 1));
  if (!liveId.test(id)) return std::nullopt;
  const std::string path = header->path + "/chat_history.jsonl";
  // The id is marked as seen only after both tests pass. Ids from the summaries are already in the
  // set, so those sessions are not listed twice.
  if (!isValidSessionRefIdentity(id, path) || seen.contains(id)) return std::nullopt;
  seen.insert(id);
  const auto [firstRows, exchange] = splitAtMarker(body.substr(0, end.first), "###REPLY", true);

  std::optional<std::string> title;
  // Three states share one variable: unset while no prompt row has been met, empty when that row
  // gave no title, and otherwise the title. The line walk is not stopped early, so the first test
  // skips the remaining rows.
  forEachLine(firstRows, [&](std::string_view line) {
    if (title) return;
    const auto row = decodeRow(reader, line);
    const auto type = row ? presentMember(*row, "type") : std::nullopt;
    // User rows without a prompt_index are passed over and do not decide the title.
    if (!type || json::rawString(*type) != "user" || !presentMember(*row, "prompt_index")) return;
    const auto content = presentMember(*row, "content");
    const auto text = content ? grokChatHistoryUserText(*content) : std::nullopt;
    title = titleOf(text);
    if (title) title = firstCodePoints(*title, kTitleCodePoints);
    if (!title) title = std::string();  // the first prompt row decides, even without a title
  });
  if (title && title->empty()) title.reset();

  const Instant modifiedAt = Instant::fromSecondsSinceEpoch(header->time);
  const GrokLiveExchange live = liveExchangeActivity(exchange, modifiedAt, reader);
  AgentSessionRef ref;
  ref.agent = AgentKind::grok;
  ref.id = id;
  ref.filePath = path;
  ref.title = title;
  ref.updatedAt = modifiedAt;
  setFetchedActivity(ref, live.activity, live.signals);
  return std::pair{std::move(ref), *header};
}

}  // namespace

// Writes the value out as text and parses it again, so that both JSON libraries share one set of
// rules for reading user text. The element points into the local parser, which is fine because the
// result is a string of its own.
std::optional<std::string> grokChatHistoryUserText(const Json& content) {
  simdjson::dom::parser parser;
  const std::string text = content.dump();
  simdjson::dom::element element;
  if (parser.parse(text).get(element) != simdjson::SUCCESS) return std::nullopt;
  return grokChatHistoryUserText(element);
}

// Percent-encodes byte by byte with the same unescaped characters as JavaScript's
// encodeURIComponent. The slash is encoded too, so a whole path becomes one folder name: "/home/a
// b" gives "%2Fhome%2Fa%20b". The result must equal the folder's name on disk exactly, including
// the upper-case hex digits.
std::string grokSessionDirectoryName(std::string_view workingDirectory) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (const char c : workingDirectory) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
    if (plain) {
      name += c;
    } else {
      name += '%';
      // High half first: the slash is byte 0x2F, which gives "2" and then "F".
      name += kHex[byte >> 4];
      name += kHex[byte & 15];
    }
  }
  return name;
}

// Prints for every session directory what the plain sh loop prints with
// stat, cat, tail and grep, byte for byte, in one process for all of them:
// each file is opened once and read with pread at the offsets its lstat
// gives, eight system calls a summary session instead of twenty-two.
constexpr std::string_view kSessionReaderPython = R"PY(
import stat
directory = os.fsencode(sys.argv[1])
tail_count, head_count, row_count, probe = (int(value) for value in sys.argv[2:6])
summary_exchange = re.compile(sys.argv[6].encode()) if probe else None
live_exchange = re.compile(sys.argv[7].encode())
printed = []
out = printed.append

# stat(1) reports on a link itself, test -f on the file it names.
def stat_of(path):
    try:
        return os.lstat(path)
    except OSError:
        return None

def is_file(path, found):
    if found is None:
        return False
    return os.path.isfile(path) if stat.S_ISLNK(found.st_mode) else stat.S_ISREG(found.st_mode)

def time_size(found, missing_size):
    return (int(found.st_mtime), found.st_size) if found is not None else (0, missing_size)

def whole(size):
    return size

def grep_window(size):
    return WINDOW if size > WHOLE_LIMIT else size

def update_log_window(size):
    return max(tail_count, grep_window(size)) if probe else tail_count

# The first `head` bytes and the last `window(size)` bytes of a file from
# one open: a plain file is measured by its lstat, a link through the file.
def head_and_window(path, found, head, window):
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        return b"", b""
    try:
        size = found.st_size if stat.S_ISREG(found.st_mode) else os.fstat(fd).st_size
        start = max(0, size - window(size)) if window else size
        chunks = []
        at = start
        while True:
            want = size - at + 65536
            chunk = os.pread(fd, want, at)
            chunks.append(chunk)
            at += len(chunk)
            if len(chunk) < want:
                break
        body = b"".join(chunks)
        if not head:
            return b"", body
        return (body[:head] if start == 0 else os.pread(fd, head, 0)), body
    except OSError:
        return b"", b""
    finally:
        os.close(fd)

try:
    sessions = sorted(entry.path for entry in os.scandir(directory) if entry.is_dir(follow_symlinks=False))
except OSError:
    sessions = []
for d in sessions:
    summary, updates, history = d + b"/summary.json", d + b"/updates.jsonl", d + b"/chat_history.jsonl"
    summary_stat = stat_of(summary)
    if is_file(summary, summary_stat):
        updates_stat = stat_of(updates)
        has_updates = is_file(updates, updates_stat)
        history_stat = None if has_updates else stat_of(history)
        use_history = is_file(history, history_stat)
        transcript, transcript_stat = (history, history_stat) if use_history else (updates, updates_stat)
        summary_time, summary_size = time_size(summary_stat, 0)
        transcript_time, transcript_size = time_size(transcript_stat, 0)
        changed = max(summary_time, time_size(updates_stat, 0)[0], transcript_time)
        out(b"###GROK_SUMMARY:%d\t%d\t%s\n" % (changed, summary_size + transcript_size, transcript))
        out(head_and_window(summary, summary_stat, 0, whole)[1] + b"\n###GROK_TAIL\n")
        if has_updates:
            body = head_and_window(updates, updates_stat, 0, update_log_window)[1]
            out(body[len(body) - min(tail_count, len(body)):] + b"\n")
            if probe:
                out(b"###REPLY\n" + matching_lines(body, summary_exchange) + b"\n")
        else:
            out(b"\n")
            if probe:
                out(b"###REPLY\n\n")
        continue
    history_stat = stat_of(history)
    if is_file(history, history_stat):
        modified, size = time_size(history_stat, -1)
        out(b"###GROK_LIVE:%d\t%d\t%s\n" % (modified, size, d))
        first, body = head_and_window(history, history_stat, head_count, grep_window if probe else None)
        for line in first.split(b"\n"):
            if b'"prompt_index"' in line:
                out((line + b"\n")[:row_count])
                break
        if probe:
            out(b"\n###REPLY\n" + matching_lines(body, live_exchange))
        out(b"\n###GROK_LIVE_END\n")
sys.stdout.buffer.write(b"".join(printed))
)PY";

// What the sh loop prints, byte for byte, without a process per session.
// The session folders, sorted as the loop takes them, are cut into runs;
// for each run, side by side, a find stats the three files of its folders
// and an awk reader prints them as the loop does, the later runs held until
// the earlier are out. find is handed the folders by their names within
// the project's directory: short, they fit one find for each run of a
// large project.
// A file is read whole where the loop's exchange grep reads it whole; past
// the grep's whole-file limit a tail reads its last window and a head a
// chat history's first bytes, as the loop does.
constexpr std::string_view kFolderReader = R"awk(function whole(path,   text, part, parts) {
  text = ""
  parts = 0
  while ((getline part < path) > 0) text = (parts++ ? text RS : "") part
  close(path)
  return text
}
function through(cmd,   text) {
  text = ""
  cmd | getline text
  close(cmd)
  return text
}
# The bytes the loop's grep reads: the last window of a plain file past the
# limit; a linked file is measured once read.
function grepped(name,   path, text) {
  path = folder "/" name
  if (substr(kind[name], 1, 1) == "f" && bytes_of[name] > whole_limit) return through("exec tail -c " window " -- " quoted(path))
  text = whole(path)
  return length(text) > whole_limit ? substr(text, length(text) - window + 1) : text
}
# Asked without making an entry: an entry tells a file the folder has.
function file(name) { return (name in kind) && substr(kind[name], 2, 1) == "f" }
function seconds(name,   t) {
  if (!(name in kind)) return 0
  t = time_of[name]
  sub(/\..*/, "", t)
  return t + 0
}
function bytes(name) { return name in kind ? bytes_of[name] + 0 : 0 }
function matching(text, pattern,   n, i, line, kept, count, out) {
  n = split(text, line, "\n")
  if (n > 0 && line[n] == "") n--
  count = 0
  for (i = 1; i <= n; i++) if (line[i] ~ pattern) kept[++count] = line[i]
  out = ""
  for (i = count > 32 ? count - 31 : 1; i <= count; i++) out = out kept[i] "\n"
  return out
}
function emit(text) {
  if (held) shown[shown_count++] = text
  else printf "%s", text
}
function summary(   tr, m, text, updates) {
  tr = "updates.jsonl"
  if (!file("updates.jsonl") && file("chat_history.jsonl")) tr = "chat_history.jsonl"
  m = seconds("summary.json")
  if (seconds("updates.jsonl") > m) m = seconds("updates.jsonl")
  if (seconds(tr) > m) m = seconds(tr)
  text = "###GROK_SUMMARY:" m "\t" (bytes("summary.json") + bytes(tr)) "\t" folder "/" tr "\n" whole(folder "/summary.json") "\n###GROK_TAIL\n"
  updates = file("updates.jsonl") ? grepped("updates.jsonl") : ""
  text = text (length(updates) > tail ? substr(updates, length(updates) - tail + 1) : updates) "\n"
  emit(text "###REPLY\n" matching(updates, ENVIRON["grok_summary_rows"]) "\n")
}
function live(   path, text, head, n, i, line, first) {
  path = folder "/chat_history.jsonl"
  text = grepped("chat_history.jsonl")
  head = substr(kind["chat_history.jsonl"], 1, 1) == "f" && bytes_of["chat_history.jsonl"] > whole_limit ? through("exec head -c " head_bytes " -- " quoted(path)) : substr(text, 1, head_bytes)
  n = split(head, line, "\n")
  first = ""
  for (i = 1; i <= n; i++) {
    if (index(line[i], "\"prompt_index\"")) { first = substr(line[i] "\n", 1, row_bytes); break }
  }
  emit("###GROK_LIVE:" seconds("chat_history.jsonl") "\t" bytes_of["chat_history.jsonl"] "\t" folder "\n" first "\n###REPLY\n" matching(text, ENVIRON["grok_live_rows"]) "\n###GROK_LIVE_END\n")
}
function session(   name) {
  if (file("summary.json")) summary()
  else if (file("chat_history.jsonl")) live()
  # A run reads many folders: nothing of one may reach the next.
  for (name in kind) delete kind[name]
  for (name in time_of) delete time_of[name]
  for (name in bytes_of) delete bytes_of[name]
}
# find's lines, a folder's together, each "./<name>" in the project's
# directory; a file is read whole by the separator.
BEGIN { FS = "\001"; held = part > 0; shown_count = 0 }
{
  at = ENVIRON["dir"] "/" substr($1, 3)
  if (at != folder && folder != "") { RS = "\036"; session(); RS = "\n" }
  folder = at
  kind[$2] = $3
  time_of[$2] = $4
  bytes_of[$2] = $5
}
END {
  RS = "\036"
  if (folder != "") session()
  for (i = 0; i < shown_count; i++) printf "%s", shown[i]
}
)awk";

// Each run after the first takes a file descriptor of 3 plus its number. POSIX shells need only
// accept single digits in redirections, so more than 7 runs would go past descriptor 9.
constexpr int kFolderReaders = 4;
// Below this many folders a run each, the processes of more runs cost more
// than reading side by side saves.
constexpr int kFoldersPerRun = 64;

// Run `part` of `parts` of the sorted folder names in $grok_names, as
// find's start points.
constexpr std::string_view kFolderRun = R"awk({ name[NR] = $0 }
END {
  for (i = int(NR * part / parts) + 1; i <= int(NR * (part + 1) / parts); i++) {
    if (name[i] != "" && index(name[i], "\n") == 0) printf "./%s%c", name[i], 0
  }
}
)awk";

// The folders' listing, in one run or, for a large project, in runs side by
// side: runs 1 to 3 are written to pipes on fds 4 to 6 that are copied out
// after run 0.
std::string folderReaders() {
  // Only numbers go in through -v, where awk expands backslash escapes; the directory and the
  // patterns reach it unchanged through the environment. The limits are in bytes, which is why awk
  // runs under LC_ALL=C: its length and substr then count bytes, not characters.
  const std::string limits = " -v tail=" + std::to_string(kTailBytes) + " -v head_bytes=" +
                             std::to_string(kLiveHeadBytes) + " -v row_bytes=" + std::to_string(kLiveRowBytes) +
                             " -v whole_limit=" + std::to_string(kWholeFileReadLimitBytes) +
                             " -v window=" + std::to_string(kBoundedReadWindowBytes);
  // One run as a pipeline: names are cut to this run's share, passed on NUL-separated, listed by
  // find and read by awk. The "$#" test matters because find without start points would search the
  // current directory. Plain files and links among the names yield nothing at depth 1, so only
  // real folders count. "%y%Y" gives the type of the entry and of what it links to, so "ff" is a
  // plain file and "lf" a link to one.
  const std::string run =
      "grok_part() { printf '%s\\n' \"$grok_names\" | LC_ALL=C awk -v part=\"$1\" -v parts=\"$2\" " +
      shellQuote(kFolderRun) +
      " | xargs -0 sh -c '[ \"$#\" -gt 0 ] && unset CDPATH && cd -- \"$dir\" && find \"$@\" -mindepth 1 "
      "-maxdepth 1 \\( -name summary.json -o "
      "-name updates.jsonl -o -name chat_history.jsonl \\) "
      "-printf \"%h\\001%f\\001%y%Y\\001%T@\\001%s\\n\" 2>/dev/null' sh | LC_ALL=C awk -v "
      "part=\"$1\"" + limits + " \"$grok_reader\"; }; ";
  const std::string parts = " " + std::to_string(kFolderReaders);
  std::string chain = "grok_part 0" + parts;
  for (int part = 1; part < kFolderReaders; ++part) {
    const std::string fd = std::to_string(3 + part);
    // Wraps the chain built so far, so the highest run ends up outermost. With two runs it reads:
    // grok_part 1 | { exec 4<&0; grok_part 0; cat <&4; }. The inner chain prints first and the
    // saved pipe is copied after it, which keeps the folders in sorted order although the runs
    // work at the same time. Each pipe needs its own descriptor because the inner pipelines
    // replace standard input.
    chain = "grok_part " + std::to_string(part) + parts + " | { exec " + fd + "<&0; " + chain + "; cat <&" + fd +
            "; }";
  }
  // The names counted, in a function's own arguments, to choose one run or several.
  return run + "grok_count() { set -f; IFS='\n'; set -- $grok_names; unset IFS; set +f; grok_folders=$#; }; "
               "grok_count; if [ \"$grok_folders\" -ge " + std::to_string(kFolderReaders * kFoldersPerRun) +
               " ]; then " + chain + "; else grok_part 0 1; fi";
}

// The exchange probe adds the ###REPLY rows, which tell prompts from replies where the tail alone
// does not. Without it the python3 reader is used if there is one, else the sh loop; the awk
// reader prints the rows in every case and so is used only with the probe.
std::string grokDiscoveryCommand(std::string_view projectPath, bool exchangeProbe) {
  // Takes updates.jsonl as the transcript and falls back to chat_history.jsonl only if the former
  // is missing. The header has the newest time and the summed size: a 300-byte summary changed at
  // 100 and a 5000-byte log changed at 120 give "120", "5300" and the log's path. A change to
  // either file thus shows in the header.
  std::string summary =
      "u=\"$d/updates.jsonl\"; h=\"$d/chat_history.jsonl\"; tr=\"$u\"; "
      "if [ ! -f \"$u\" ] && [ -f \"$h\" ]; then tr=\"$h\"; fi; "
      "fs \"$d/summary.json\"; st=$t; ss=$z; fs \"$u\"; ut=$t; fs \"$tr\"; tt=$t; ts=$z; m=$st; "
      "[ \"$ut\" -gt \"$m\" ] && m=$ut; [ \"$tt\" -gt \"$m\" ] && m=$tt; "
      "printf '###GROK_SUMMARY:%s\\t%s\\t%s\\n' \"$m\" \"$((ss + ts))\" \"$tr\"; cat \"$d/summary.json\" 2>/dev/null; "
      "printf '\\n###GROK_TAIL\\n'; if [ -f \"$u\" ]; then tail -c " + std::to_string(kTailBytes) +
      " \"$u\" 2>/dev/null; fi; printf '\\n'; ";
  // The marker is printed even when there is no updates.jsonl, so the layout of a section does not
  // depend on which files exist.
  if (exchangeProbe) {
    summary += printMarkerLine("###REPLY") + "; if [ -f \"$u\" ]; then " +
               boundedExchangeGrep("\"$u\"", kSummaryExchangeRegex) +
               "; fi; printf '\\n'; ";
  }
  // Tries the GNU form of stat, then the BSD form, then falls back to 0 for the time and -1 for
  // the size. The first row with a prompt_index is enough, as it alone gives the title.
  std::string live =
      "t=$(stat -c %Y \"$h\" 2>/dev/null || stat -f %m \"$h\" 2>/dev/null || echo 0); "
      "z=$(stat -c %s \"$h\" 2>/dev/null || stat -f %z \"$h\" 2>/dev/null || echo -1); "
      "printf '###GROK_LIVE:%s\\t%s\\t%s\\n' \"$t\" \"$z\" \"$d\"; head -c " + std::to_string(kLiveHeadBytes) +
      " \"$h\" 2>/dev/null | grep -m1 '\"prompt_index\"' | head -c " + std::to_string(kLiveRowBytes) + "; ";
  if (exchangeProbe) {
    // The line feed comes first because the prompt row may have been cut before its own, and a
    // marker is recognised only at the start of a line.
    live += "printf '\\n###REPLY\\n'; " + boundedExchangeGrep("\"$h\"", kLiveExchangeRegex) + "; ";
  }
  live += "printf '\\n###GROK_LIVE_END\\n'; ";
  // The arguments must keep the order in which the script reads sys.argv: directory, three byte
  // counts, the probe flag, two patterns. "$dir" is left for the host's shell to expand. The
  // script imports only stat itself, so pythonProgram has to supply os, sys, re and the shared
  // helpers it uses.
  const std::string python = pythonCommand(pythonProgram(kSessionReaderPython)) + " \"$dir\" " +
                             std::to_string(kTailBytes) + " " + std::to_string(kLiveHeadBytes) + " " +
                             std::to_string(kLiveRowBytes) + " " + (exchangeProbe ? "1" : "0") + " " +
                             shellQuote(kSummaryExchangeRegex) + " " + shellQuote(kLiveExchangeRegex);
  // Without the exchange probe only a tail is read: the python3 reader reads no more.
  std::string withPython = python;
  if (exchangeProbe) {
    // Runs a harmless find to learn whether -printf and -quit are supported, which BSD find lacks;
    // if not, python3 reads the sessions. Listing under LC_ALL=C sorts the names by bytes, as the
    // Python reader does. The export is needed because awk looks up these values in its
    // environment.
    withPython = "if find / -maxdepth 0 -printf '' -quit 2>/dev/null; then grok_names=$(LC_ALL=C ls -1A \"$dir\"); "
                 "grok_reader=" + shellQuote(std::string(awkFoundLineReaders()) + std::string(kFolderReader)) +
                 "; grok_summary_rows=" + shellQuote(kSummaryExchangeRegex) +
                 " grok_live_rows=" + shellQuote(kLiveExchangeRegex) +
                 "; export dir grok_summary_rows grok_live_rows; " + folderReaders() + "; else " + python + "; fi";
  }
  // Puts the script together; fs leaves a file's time in t and its size in z, both 0 when it is
  // missing. The active list and the closing marker stand outside the directory test, so a project
  // without sessions still gives complete output that parses to an empty result.
  return "grok_home=\"${GROK_HOME:-$HOME/.grok}\"; dir=\"$grok_home/sessions\"/" +
         shellQuote(grokSessionDirectoryName(projectPath)) +
         "; fs() { set -- $(stat -c '%Y %s' \"$1\" 2>/dev/null || stat -f '%m %z' \"$1\" 2>/dev/null || echo '0 0'); "
         "t=$1; z=$2; }; if [ -d \"$dir\" ]; then if command -v python3 >/dev/null 2>&1; then " + withPython +
         "; else find \"$dir\" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | sort | "
         "while IFS= read -r d; do if [ -f \"$d/summary.json\" ]; then " + summary +
         "else h=\"$d/chat_history.jsonl\"; if [ -f \"$h\" ]; then " + live + "fi; fi; done; fi; fi; " +
         printMarkerLine("###GROK_ACTIVE") +
         "; if [ -f \"$grok_home/active_sessions.json\" ]; then cat \"$grok_home/active_sessions.json\" 2>/dev/null; "
         "fi; printf '\\n'; " + printMarkerLine("__GROK_OK__");
}

// nullopt means the command did not run to its end, so the caller can tell a failed listing from
// an empty one. A section that cannot be read is skipped on its own.
std::optional<GrokSessionDiscovery> parseGrokDiscovery(std::string_view output, std::string_view projectPath,
                                                       const std::vector<std::string>& excludedPaths, Instant now) {
  const auto ok = findLineStarting(output, "__GROK_OK__", true);
  if (ok.first == std::string_view::npos) return std::nullopt;
  const auto activeMarker = findLineStarting(output, "###GROK_ACTIVE", true);
  // An active marker counts only before the closing one. Without it the sessions are still listed
  // and none is marked active.
  const bool hasActive = activeMarker.first != std::string_view::npos && activeMarker.first < ok.first;
  const std::string_view sessionText = output.substr(0, hasActive ? activeMarker.first : ok.first);
  const std::string_view activeText =
      hasActive ? output.substr(activeMarker.second, ok.first - std::min(ok.first, activeMarker.second)) : std::string_view();
  const auto active = activeMap(activeText);

  GrokSessionDiscovery result;
  Readers readers;
  std::unordered_set<std::string> seen;
  // The id alone is not enough: the directory must match too, compared as exact text. A live
  // section has no directory of its own, so the project path is passed in its place.
  const auto noteActive = [&](const std::string& id, std::string_view cwd) {
    const auto found = active.find(id);
    if (found != active.end() && found->second == cwd) result.activeSessionIds.insert(id);
  };
  // The two kinds are mixed in the output, sorted by folder. Collecting them apart lets all
  // summaries go first, which is what gives them precedence over live sections with the same id.
  const auto summaries = sectionsAfter(sessionText, "###GROK_SUMMARY:");
  const auto lives = sectionsAfter(sessionText, "###GROK_LIVE:");
  seen.reserve(summaries.size() + lives.size());
  result.files.reserve(summaries.size() + lives.size());
  result.refs.reserve(summaries.size() + lives.size());
  for (const std::string_view section : summaries) {
    auto session = summarySession(section, projectPath, excludedPaths, seen, now, readers);
    if (!session) continue;
    noteActive(session->ref.id, session->cwd);
    // Must come before the ref is moved into the result, since listedOf copies the id, path and
    // title from it.
    result.files.push_back(listedOf(session->ref, session->header));
    result.refs.push_back(std::move(session->ref));
  }
  for (const std::string_view section : lives) {
    auto session = liveSession(section, seen, readers.rows);
    if (!session) continue;
    noteActive(session->first.id, projectPath);
    result.files.push_back(listedOf(session->first, session->second));
    result.refs.push_back(std::move(session->first));
  }
  return result;
}

// Uses a reader of its own for a single call; the listing calls the inner function with its shared
// reader instead.
GrokLiveExchange grokLiveExchangeActivity(std::string_view exchangeLines, Instant modifiedAt) {
  ExchangeLineReader reader;
  return liveExchangeActivity(exchangeLines, modifiedAt, reader);
}

}  // namespace vessa
