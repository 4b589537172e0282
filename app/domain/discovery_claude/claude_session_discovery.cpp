#include "domain/discovery_claude/claude_session_discovery.h"

#include <algorithm>
#include <set>

#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/chat/claude/claude_transcript_parser.h"
#include "domain/chat/pasted_images.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/discovery/discovery_output.h"
#include "domain/discovery/exchange_line_classifier.h"
#include "domain/host_output/marker_output.h"

namespace vessa {
namespace {

constexpr std::int64_t kHeadBytes = 8000;
constexpr std::int64_t kTailBytes = 32000;
constexpr std::int64_t kOldTailBytes = 4000;
constexpr auto kStaleAfter = std::chrono::seconds(900);
// A transcript untouched this long is fetched light; one that grew less than
// this keeps its known title.
constexpr std::int64_t kOldFileMs = 604800000;
constexpr std::int64_t kSmallGrowthBytes = 32000;

// find's -name reads a glob; a directory name is matched literally.
std::string globLiteral(std::string_view name) {
  std::string escaped;
  for (const char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::optional<std::string> lastClaudeTitle(std::string_view head, std::string_view tail) {
  std::optional<std::string> aiTitle;
  std::optional<std::string> customTitle;
  const auto visit = [&](std::string_view line) {
    const auto json = tryJson(line);
    if (!json) return false;
    if (jsonEqualsText(*json, "type", "custom-title")) {
      if (auto title = nonEmptyString(jsonMember(*json, "customTitle"))) {
        customTitle = std::move(title);
        return true;
      }
    } else if (!aiTitle && jsonEqualsText(*json, "type", "ai-title")) {
      aiTitle = nonEmptyString(jsonMember(*json, "aiTitle"));
    }
    return false;
  };
  forEachLineBackwards(tail, visit);
  if (!customTitle) forEachLineBackwards(head, visit);
  return customTitle ? customTitle : aiTitle;
}

std::optional<int> hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// A JSON string body that may end mid-escape: what decodes before the cut.
std::string decodeTruncatedJsonString(std::string_view body) {
  std::u16string units;
  const std::u16string plain = toUtf16(body);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const char16_t c = plain[i];
    if (c != u'\\') {
      units += c;
      continue;
    }
    if (i + 1 >= plain.size()) break;
    const char16_t escape = plain[++i];
    switch (escape) {
      case u'b': units += u'\b'; break;
      case u'f': units += u'\f'; break;
      case u'n': units += u'\n'; break;
      case u'r': units += u'\r'; break;
      case u't': units += u'\t'; break;
      case u'u': {
        if (i + 4 >= plain.size()) return fromUtf16(units);
        int value = 0;
        for (std::size_t k = 1; k <= 4; ++k) {
          const char16_t digit = plain[i + k];
          const auto parsed = digit < 128 ? hexDigit(static_cast<char>(digit)) : std::nullopt;
          if (!parsed) return fromUtf16(units);
          value = value * 16 + *parsed;
        }
        units += static_cast<char16_t>(value);
        i += 4;
        break;
      }
      default: units += escape;
    }
  }
  return fromUtf16(units);
}

std::optional<std::string> lenientUserTitleFromTruncatedLine(std::string_view line) {
  static const Regex userType(R"re("type"\s*:\s*"user")re");
  static const Regex metaOrSidechain(R"re("(?:isMeta|isSidechain)"\s*:\s*true)re");
  static const Regex textValue(R"re("text"\s*:\s*"((?:\\.|[^"\\])*+\\?))re");
  static const Regex contentValue(R"re("content"\s*:\s*"((?:\\.|[^"\\])*+\\?))re");
  if (!userType.test(line) || metaOrSidechain.test(line)) return std::nullopt;
  auto match = textValue.match(line);
  if (!match) match = contentValue.match(line);
  if (!match) return std::nullopt;
  const std::string body = decodeTruncatedJsonString(*match->group(1));
  if (body.empty() || body.starts_with('<')) return std::nullopt;
  std::string title = titleFromPrompt(body);
  if (title.empty()) return std::nullopt;
  return title;
}

std::string promptText(const Json* content) {
  if (!content) return {};
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return {};
  std::string joined;
  for (const Json& part : *content) {
    if (!jsonEqualsText(part, "type", "text")) continue;
    const Json* text = jsonMember(part, "text");
    if (!text || !text->is_string()) continue;
    if (!joined.empty()) joined += ' ';
    joined += text->get<std::string>();
  }
  return joined;
}

std::string lastClaudeReplyLine(std::string_view replyPart) {
  std::string found;
  forEachLineBackwards(replyPart, [&](std::string_view line) {
    const auto json = tryJson(line);
    if (!json || !jsonEqualsText(*json, "type", "assistant")) return false;
    const Json* message = jsonMember(*json, "message");
    if (!message || !message->is_object() || !jsonEqualsText(*message, "stop_reason", "end_turn")) return false;
    found = std::string(trimWhiteSpace(line));
    return true;
  });
  return found;
}

std::optional<std::string> claudeReplyPreview(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const auto json = tryJson(line);
  const Json* message = json ? jsonMember(*json, "message") : nullptr;
  const Json* content = message ? jsonMember(*message, "content") : nullptr;
  if (!content || !content->is_array()) return std::nullopt;
  std::string text;
  bool first = true;
  for (const Json& part : *content) {
    if (!jsonEqualsText(part, "type", "text")) continue;
    const Json* partText = jsonMember(part, "text");
    if (!first) text += '\n';
    text += partText && partText->is_string() ? partText->get<std::string>() : std::string();
    first = false;
  }
  return flattenReplyPreview(text);
}

std::optional<Instant> entryTimestamp(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const auto json = tryJson(line);
  return json ? isoLocal(jsonMember(*json, "timestamp")) : std::nullopt;
}

std::optional<Instant> lastTailTimestamp(std::string_view tail) {
  static const Regex timestamp(R"re("timestamp":"([^"]+)")re");
  std::optional<Instant> last;
  for (const RegexMatch& match : timestamp.findAll(tail)) {
    if (const auto parsed = Instant::parseIso8601(*match.group(1))) last = parsed->toLocal();
  }
  return last;
}

bool isSessionIdShape(std::string_view id) { return isValidSessionRefIdentity(id, "/x.jsonl"); }

std::optional<std::string> lastClaudeRuntimeId(std::string_view head, std::string_view tail) {
  std::optional<std::string> found;
  const auto visit = [&](std::string_view line) {
    const auto json = tryJson(line);
    if (!json) return false;
    const Json* value = jsonMember(*json, "session_id");
    if (!value) return false;
    std::string text = value->is_string() ? value->get<std::string>() : value->dump();
    if (text.empty()) return false;
    found = std::move(text);
    return true;
  };
  forEachLineBackwards(tail, visit);
  if (!found) forEachLineBackwards(head, visit);
  return found;
}

std::string idOfPath(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);
  if (name.ends_with(".jsonl")) name.remove_suffix(6);
  return std::string(name);
}

std::optional<AgentSessionRef> parseSection(std::string_view section, Instant now) {
  const std::size_t firstBreak = section.find('\n');
  if (firstBreak == std::string_view::npos) return std::nullopt;
  const std::string path(trimWhiteSpace(section.substr(0, firstBreak)));
  if (path.empty()) return std::nullopt;
  const std::string id = idOfPath(path);
  if (!isValidSessionRefIdentity(id, path)) return std::nullopt;
  const std::string_view rest = section.substr(firstBreak + 1);
  const auto [head, tailPart] = splitAtMarker(rest, "###TAIL", false);
  const auto [tailText, replyRaw] = splitAtMarker(tailPart, "###REPLY", true);
  const std::string_view replyPart = trimWhiteSpace(replyRaw);

  std::optional<Instant> mtime;
  if (const auto value = markerValue(head, "MTIME")) {
    const auto seconds = parseDecimalInt64(trimAsciiSpace(*value));
    if (seconds && *seconds >= 1) mtime = Instant::fromSecondsSinceEpoch(*seconds);
  }

  std::optional<std::string> title = lastClaudeTitle(head, tailText);
  const bool fallbackAllowed = head.find("###TITLE_SKIP") == std::string_view::npos;
  std::optional<std::string> markerEntry;
  bool markerEntryRead = false;
  std::optional<std::string> jsonEntry;
  bool jsonEntryRead = false;
  std::optional<Instant> firstTimestamp;
  bool firstTimestampRead = false;
  std::size_t start = 0;
  while (start < head.size()) {
    std::size_t next = 0;
    const std::string_view line = lineAt(head, start, &next);
    start = next;
    if (line.starts_with("###ENTRY:")) {
      if (!markerEntryRead) {
        static const Regex entry(R"re("entrypoint":"([^"]*)")re");
        if (const auto match = entry.match(line)) {
          markerEntry = nonEmptyString(std::string(*match->group(1)));
          markerEntryRead = true;
        }
      }
      continue;
    }
    if (line.starts_with("###")) continue;
    const auto json = tryJson(line);
    if (!json) {
      if (fallbackAllowed && !title) title = lenientUserTitleFromTruncatedLine(line);
      continue;
    }
    if (!jsonEntryRead) {
      if (const Json* value = jsonMember(*json, "entrypoint")) {
        jsonEntry = nonEmptyString(value);
        jsonEntryRead = true;
      }
    }
    if (!firstTimestampRead) {
      if (const Json* value = jsonMember(*json, "timestamp")) {
        firstTimestamp = isoLocal(value);
        firstTimestampRead = true;
      }
    }
    if (fallbackAllowed && !title && jsonEqualsText(*json, "type", "user")) {
      const Json* meta = jsonMember(*json, "isMeta");
      const bool isMeta = meta && meta->is_boolean() && meta->get<bool>();
      const Json* message = jsonMember(*json, "message");
      if (!isMeta && message && message->is_object()) {
        const std::string prompt = promptText(jsonMember(*message, "content"));
        if (!prompt.empty() && !prompt.starts_with('<')) {
          std::string fromPrompt = titleFromPrompt(prompt);
          if (!fromPrompt.empty()) title = std::move(fromPrompt);
        }
      }
    }
    if (title && firstTimestampRead && jsonEntryRead) break;
  }

  const ChatSessionData chat = parseClaudeTranscriptSegment(tailText, false, true).data;
  const ExchangeSignals signals = classifyExchangeLines(AgentKind::claude, replyPart);
  const std::string replyLine = lastClaudeReplyLine(replyPart);
  const std::optional<Instant> lastPromptAt = signals.lastPromptAt;
  std::optional<Instant> lastReplyAt = entryTimestamp(replyLine);
  if (!lastReplyAt) lastReplyAt = signals.lastReplyAt;
  const auto anchor = exchangeAnchorOf(lastPromptAt, lastReplyAt);
  const std::optional<Instant> tailLast = lastTailTimestamp(tailText);

  SessionActivity activity = deriveSessionActivity(chat);
  activity = mergeSessionActivityExchangeSignals(activity, lastPromptAt, lastReplyAt);
  activity = reclassifyUnclassifiedTail(activity, tailLast, lastPromptAt, lastReplyAt, now);
  activity = resolveUnclassifiedTailExchange(activity, lastPromptAt, lastReplyAt);
  activity = demoteStaleWorking(activity, tailLast, now);

  std::optional<std::string> runtimeId = lastClaudeRuntimeId(head, tailText);
  // The id reaches later host scripts and file names: only the id shape passes.
  if (runtimeId && (*runtimeId == id || !isSessionIdShape(*runtimeId))) runtimeId.reset();
  const std::optional<std::string> entryPoint = jsonEntry ? jsonEntry : markerEntry;

  AgentSessionRef ref;
  ref.agent = AgentKind::claude;
  ref.id = id;
  ref.filePath = path;
  ref.runtimeId = runtimeId;
  ref.title = title;
  ref.updatedAt = tailLast ? tailLast : (mtime ? mtime : firstTimestamp);
  ref.activityState = activity.state;
  ref.activityAt = activity.at;
  ref.activityReason = activity.reason;
  ref.lastPromptAt = lastPromptAt;
  ref.lastReplyAt = lastReplyAt;
  ref.activityAnchorAt = anchor ? std::optional<Instant>(anchor->at) : activity.anchorAt;
  ref.activityAnchorIsReply = anchor ? anchor->isReply : activity.anchorIsReply;
  ref.replyPreview = claudeReplyPreview(replyLine);
  if (!ref.replyPreview) ref.replyPreview = activity.replyPreview;
  ref.spawnedByAgent = entryPoint && entryPoint->starts_with("sdk");
  ref.runningTaskCount = runningTaskCount(chat);
  ref.model = chat.model;
  return ref;
}

}  // namespace

std::string claudeProjectDirName(std::string_view projectPath) {
  std::string name(projectPath);
  std::replace(name.begin(), name.end(), '/', '-');
  std::replace(name.begin(), name.end(), '.', '-');
  return name;
}

std::string claudeProjectDirectoriesFindCommand(std::string_view projectPath,
                                                const std::vector<std::string>& knownProjectPaths) {
  const std::string own = claudeProjectDirName(projectPath);
  // Every folder name begins with the root's "-"; below the root only a
  // further "-" can start a sub-folder's name.
  const std::string prefix = projectPath == "/" ? own : own + "-";
  std::set<std::string> others;
  for (const std::string& known : knownProjectPaths) {
    std::string name = claudeProjectDirName(known);
    if (name != own && name.starts_with(prefix)) others.insert(std::move(name));
  }
  std::string command = "find \"$base\" -maxdepth 1 -type d \\( -name " + shellQuote(globLiteral(own)) +
                        " -o -name " + shellQuote(globLiteral(prefix) + "*") + " \\)";
  if (others.empty()) return command;
  // A folder goes to the project with the longest name it starts with, so a
  // project inside an excluded one needs no tests of its own.
  command += " ! \\(";
  std::string_view lastExcluded;
  for (const std::string& name : others) {
    if (!lastExcluded.empty() && name.starts_with(std::string(lastExcluded) + "-")) continue;
    command += std::string(lastExcluded.empty() ? " " : " -o ") + "-name " + shellQuote(globLiteral(name)) +
               " -o -name " + shellQuote(globLiteral(name) + "-*");
    lastExcluded = name;
  }
  return command + " \\)";
}

std::string claudeListingCommand(std::string_view projectPath, const std::vector<std::string>& knownProjectPaths,
                                 const std::vector<AgentCliProfile>& profiles, std::optional<std::int64_t> sinceSeconds) {
  // One awk per directory prefixes the stat lines: sh's read loop costs more
  // per file than the stat itself.
  const std::string since = sinceSeconds ? std::to_string(*sinceSeconds) : "";
  return "export LC_ALL=C; enc=" + shellQuote(claudeProjectDirName(projectPath)) +
         "; tab=$(printf '\\011'); for root in " + configRootWords(AgentCliKind::claude, profiles) +
         "; do base=\"$root/projects\"; [ -d \"$base\" ] || continue; " +
         claudeProjectDirectoriesFindCommand(projectPath, knownProjectPaths) +
         " | while IFS= read -r d; do if stat -f %m \"$d\" >/dev/null 2>&1; then "
         "find \"$d\" -maxdepth 1 -type f -name '*.jsonl' -exec stat -f \"%m${tab}%z${tab}%N\" {} + 2>/dev/null; "
         "else find \"$d\" -maxdepth 1 -type f -name '*.jsonl' -exec stat -c \"%Y${tab}%s${tab}%n\" {} + "
         "2>/dev/null; fi | awk -F \"$tab\" -v since=" + shellQuote(since) +
         " 'since == \"\" || $1 + 0 >= since + 0 { print \"###LS:\" $0 }'; done; done 2>/dev/null; " +
         printMarkerLine("###LS_OK");
}

std::optional<std::vector<ListedFile>> parseClaudeListing(std::string_view output) {
  if (output.find("###LS_OK") == std::string_view::npos) return std::nullopt;
  std::vector<ListedFile> files;
  forEachLine(output, [&](std::string_view line) {
    if (!line.starts_with("###LS:")) return;
    const auto fields = splitText(line.substr(6), "\t");
    if (fields.size() < 3) return;
    const auto mtime = parseDecimalInt64(trimAsciiSpace(fields[0]));
    const auto size = parseDecimalInt64(trimAsciiSpace(fields[1]));
    const std::string path(trimAsciiSpace(joinText({fields.begin() + 2, fields.end()}, "\t")));
    if (!mtime || path.empty()) return;
    files.push_back(ListedFile{.agent = AgentKind::claude,
                               .id = idOfPath(path),
                               .path = path,
                               .mtimeMs = *mtime * 1000,
                               .size = size.value_or(-1)});
  });
  return files;
}

std::string claudeFetchSessionsCommand(const std::vector<ClaudeFetchTarget>& targets, bool exchangeProbe) {
  if (targets.empty()) return {};
  static const std::string titleGrep =
      "grep -E '\"type\"[[:space:]]*:[[:space:]]*\"(custom-title|ai-title)\"'";
  static const std::string titleAwk =
      " | awk '/\"type\"[[:space:]]*:[[:space:]]*\"custom-title\"/ {custom=$0; next} {ai=$0} "
      "END {if (ai != \"\") print ai; if (custom != \"\") print custom}'; ";
  static const std::string exchange = shellQuote(
      R"re("stop_reason":"end_turn"|"type":"user","message":\{"role":"user","content":("|\[\{"type":"(text|image)")|"type":"attachment".*"type":"queued_command")re");
  const std::string window = std::to_string(kBoundedReadWindowBytes);
  std::string script = "export LC_ALL=C; ";
  for (const ClaudeFetchTarget& target : targets) {
    const bool large = target.size > kWholeFileReadLimitBytes;
    script += "f=" + shellQuote(target.path) + "; printf '###FILE:%s\\n' \"$f\"; ";
    script += "printf '###MTIME:%s\\n' \"$(stat -c %Y \"$f\" 2>/dev/null || stat -f %m \"$f\" 2>/dev/null || echo 0)\"; ";
    if (!target.spawnedByAgent) {
      script += "printf %s '###ENTRY:'; head -c " + window +
                " \"$f\" 2>/dev/null | grep -m1 -o '\"entrypoint\":\"[^\"]*\"' | head -n 1; printf '\\n'; ";
    }
    script += "head -c " + std::to_string(kHeadBytes) + " \"$f\" 2>/dev/null; printf '\\n'; ";
    if (target.skipTitleScan) {
      script += printMarkerLine("###TITLE_SKIP") + "; ";
    } else if (large) {
      script += "tail -c " + window + " \"$f\" 2>/dev/null | " + titleGrep + titleAwk;
    } else {
      script += titleGrep + " \"$f\" 2>/dev/null" + titleAwk;
    }
    script += printMarkerLine("###TAIL") + "; tail -c " + std::to_string(target.isOld ? kOldTailBytes : kTailBytes) +
              " \"$f\" 2>/dev/null; printf '\\n'; ";
    if (!target.isOld && exchangeProbe) {
      script += printMarkerLine("###REPLY") + "; ";
      if (large) {
        script += "tail -c " + window + " \"$f\" 2>/dev/null | grep -E " + exchange + " | tail -32; printf '\\n'; ";
      } else {
        script += "grep -E " + exchange + " \"$f\" 2>/dev/null | tail -32; printf '\\n'; ";
      }
    }
  }
  return script + printMarkerLine("###FETCH_OK");
}

std::vector<AgentSessionRef> parseClaudeDiscovery(std::string_view output, Instant now) {
  std::vector<AgentSessionRef> refs;
  for (const std::string_view section : sectionsAfter(output, "###FILE:")) {
    if (auto ref = parseSection(section, now)) refs.push_back(std::move(*ref));
  }
  return refs;
}

SessionActivity demoteStaleWorking(const SessionActivity& activity, std::optional<Instant> tailLastTimestamp,
                                   Instant now) {
  if (activity.state != SessionActivityState::working || !tailLastTimestamp) return activity;
  if (!(now - *tailLastTimestamp > kStaleAfter)) return activity;
  return SessionActivity{.state = SessionActivityState::completed,
                         .at = tailLastTimestamp,
                         .anchorAt = activity.anchorAt,
                         .anchorIsReply = activity.anchorIsReply,
                         .replyPreview = activity.replyPreview};
}

SessionActivity reclassifyUnclassifiedTail(const SessionActivity& activity, std::optional<Instant> tailLastTimestamp,
                                           std::optional<Instant> lastPromptAt, std::optional<Instant> lastReplyAt,
                                           Instant now) {
  if (activity.state != SessionActivityState::completed || activity.at || !tailLastTimestamp) return activity;
  if (lastReplyAt && !(*tailLastTimestamp > *lastReplyAt)) return activity;
  if (now - *tailLastTimestamp > kStaleAfter) return activity;
  const SessionActivity working{.state = SessionActivityState::working,
                                .at = tailLastTimestamp,
                                .reason = "Working",
                                .anchorIsReply = false};
  return mergeSessionActivityExchangeSignals(working, lastPromptAt, lastReplyAt);
}

ClaudeFetchTarget claudeFetchTargetFor(const PendingFetch& fetch, const SessionIndexEntry* entry, std::int64_t nowMs) {
  ClaudeFetchTarget target{.path = fetch.path, .size = fetch.size};
  target.isOld = !entry && nowMs - fetch.mtimeMs > kOldFileMs;
  target.spawnedByAgent = entry && entry->ref.spawnedByAgent;
  target.skipTitleScan = entry && entry->ref.title && entry->size >= 0 && entry->size < fetch.size &&
                         fetch.size - entry->size <= kSmallGrowthBytes;
  return target;
}

}  // namespace vessa
