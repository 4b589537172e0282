#include "domain/observation/peer_injection_index.h"

#include <algorithm>
#include <functional>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/discovery_antigravity/antigravity_session_discovery.h"
#include "domain/discovery_codex/codex_rollout_files.h"
#include "domain/observation/tmux_injection_extractor.h"

namespace vessa {
namespace {

constexpr std::string_view kLineMarker = "###PEERINJ:";
constexpr std::string_view kDoneMarker = "###PEERINJ_OK";
constexpr std::chrono::seconds kBefore{600};
constexpr std::chrono::seconds kAfter{30};

// Lines split at LF, CR LF or CR; a final line break ends the last line.
std::vector<std::string_view> outputLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> textMember(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A command given as text, or as an argument vector whose last word is it.
std::optional<std::string> commandText(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_array() && !value->empty() && value->back().is_string()) return value->back().get<std::string>();
  return std::nullopt;
}

std::string decodeSingleQuoted(std::string_view literal) {
  std::string out;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '\\' || i + 1 == literal.size()) {
      out.push_back(literal[i]);
      continue;
    }
    const char next = literal[++i];
    out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next);
  }
  return out;
}

const Regex& customToolCommand() {
  static const Regex r(R"(\b(?:cmd|command)\s*:\s*("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'))", {.dotAll = true});
  return r;
}

// Calls `visit` with each shell command of one transcript line's tool calls,
// in order. FormatError from a literal that does not decode ends the line.
void forEachCommand(const Json& line, const std::function<void(const std::string&)>& visit) {
  if (textMember(line, "type") == "assistant") {
    const Json* message = member(line, "message");
    const Json* content = message ? member(*message, "content") : nullptr;
    if (content && content->is_array()) {
      for (const Json& item : *content) {
        const auto name = textMember(item, "name");
        if (textMember(item, "type") != "tool_use" || !name) continue;
        if (*name != "Bash" && *name != "bash" && *name != "shell" && *name != "exec_command") continue;
        const Json* input = member(item, "input");
        if (const auto command = input ? textMember(*input, "command") : std::nullopt) visit(*command);
      }
    }
  }
  const Json* payload = member(line, "payload");
  if (payload == nullptr || !payload->is_object()) return;
  const auto type = textMember(*payload, "type");
  if (type == "function_call") {
    if (const Json* raw = member(*payload, "arguments")) {
      const Json arguments = raw->is_string() ? parseJson(raw->get_ref<const std::string&>()) : *raw;
      const Json* command = member(arguments, "cmd");
      if (command == nullptr) command = member(arguments, "command");
      if (const auto text = commandText(command)) visit(*text);
    }
  }
  if (type == "custom_tool_call") {
    if (const auto input = textMember(*payload, "input")) {
      for (const RegexMatch& found : customToolCommand().findAll(*input)) {
        const std::string_view literal = *found.group(1);
        if (literal.front() == '"') {
          const Json decoded = parseJson(literal);
          visit(decoded.get<std::string>());
        } else {
          visit(decodeSingleQuoted(literal.substr(1, literal.size() - 2)));
        }
      }
    }
  }
  if (const Json* item = member(*payload, "item"); item && textMember(*item, "type") == "CommandExecution") {
    if (const auto text = commandText(member(*item, "command"))) visit(*text);
  }
}

std::optional<std::string> senderId(AgentKind agent, const Json& line, std::string_view path) {
  if (agent == AgentKind::claude) return textMember(line, "sessionId");
  if (const Json* payload = member(line, "payload"); payload && member(*payload, "thread_id")) {
    return textMember(*payload, "thread_id");
  }
  static const Regex fromName(R"(([a-fA-F0-9]{8}(?:-[a-fA-F0-9]{4}){3}-[a-fA-F0-9]{12})\.jsonl$)");
  if (const auto found = fromName.match(path)) return std::string(*found->group(1));
  return std::nullopt;
}

std::optional<std::string> workingDirectory(const Json& line) {
  const Json* value = member(line, "cwd");
  if (value == nullptr) {
    if (const Json* payload = member(line, "payload"); payload && payload->is_object()) {
      const Json* item = member(*payload, "item");
      if (item && item->is_object()) value = member(*item, "cwd");
      if (value == nullptr) value = member(*payload, "cwd");
    }
  }
  if (value == nullptr || !value->is_string()) return std::nullopt;
  std::string cwd = value->get<std::string>();
  if (cwd.starts_with("file://")) cwd.erase(0, 7);
  return cwd;
}

std::optional<Instant> lineTime(const Json& line) {
  const Json* value = member(line, "timestamp");
  if (value == nullptr) return std::nullopt;
  return Instant::parseIso8601(value->is_string() ? value->get<std::string>() : toJsonText(*value));
}

void remember(std::vector<PeerInjectionRecord>& records, PeerInjectionRecord next) {
  const auto earlier = std::find_if(records.begin(), records.end(), [&](const PeerInjectionRecord& record) {
    return record.sessionId == next.sessionId && record.text == next.text;
  });
  if (earlier == records.end()) {
    records.push_back(std::move(next));
    return;
  }
  if (earlier->cwd) next.cwd = earlier->cwd;
  if (earlier->timestamp && !(next.timestamp && *next.timestamp < *earlier->timestamp)) {
    next.timestamp = earlier->timestamp;
  }
  *earlier = std::move(next);
}

// One "###PEERINJ:" line; what it yielded before a failure stays.
void readLine(std::string_view line, std::string_view tmuxName, std::vector<PeerInjectionRecord>& records) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return;
  const std::string_view path = line.substr(kLineMarker.size(), tab - kLineMarker.size());
  AgentKind agent;
  if (path.find("/.claude/") != std::string_view::npos) {
    agent = AgentKind::claude;
  } else if (path.find("/.codex/") != std::string_view::npos) {
    agent = AgentKind::codex;
  } else {
    return;
  }
  const std::string_view target = tmuxName.substr(0, tmuxName.find(':'));
  try {
    const Json decoded = parseJson(line.substr(tab + 1));
    if (!decoded.is_object()) return;
    const auto sender = senderId(agent, decoded, path);
    if (!sender || sender->empty()) return;
    const auto cwd = workingDirectory(decoded);
    const auto time = lineTime(decoded);
    forEachCommand(decoded, [&](const std::string& command) {
      for (const TmuxInjection& injection : extractTmuxInjections(command)) {
        if (injection.target != target || !injection.text) continue;
        remember(records, PeerInjectionRecord{.sessionId = *sender,
                                              .agent = agent,
                                              .cwd = cwd,
                                              .transcriptPath = std::string(path),
                                              .timestamp = time,
                                              .tmuxName = std::string(tmuxName),
                                              .text = *injection.text});
      }
    });
  } catch (const FormatError&) {
    // A line cut at the host's length limit, or a command literal that does not decode.
  } catch (const InvalidDataError&) {
    // A pattern gave up on a pathological command; the line is skipped.
  } catch (const Json::exception&) {
    // A member of another type than the agents write.
  }
}

std::string normalized(std::string_view text) {
  static const Regex spaces(R"(\s+)");
  return std::string(trimWhiteSpace(spaces.replaceAll(text, " ")));
}

std::chrono::microseconds distance(const Instant& a, const Instant& b) { return a < b ? b - a : a - b; }

constexpr std::chrono::hours kSinceMargin{1};

}  // namespace

std::optional<std::string> peerInjectionSessionId(const ChatSessionData& chat, const ChatSessionKey& key) {
  std::optional<std::string> id;
  if (!chat.sessionId.empty()) {
    id = chat.sessionId;
  } else if (key.agent == AgentKind::codex) {
    id = codexSessionIdFromPath(key.filePath);
  } else if (key.agent == AgentKind::claude) {
    std::string_view name = key.filePath;
    name.remove_prefix(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
    if (name.ends_with(".jsonl")) name.remove_suffix(6);
    id = std::string(name);
  } else if (key.agent == AgentKind::antigravity) {
    id = antigravityConversationIdFromTranscriptPath(key.filePath);
  }
  if (!id || id->empty()) return std::nullopt;
  return id;
}

std::optional<Instant> peerInjectionSince(const ChatSessionData& chat, const ChatSessionKey& key) {
  std::optional<Instant> since;
  if (key.agent == AgentKind::codex) {
    since = codexSessionStartFromPath(key.filePath);
  } else if (!chat.truncatedHead && chat.headOffset == 0) {
    for (const ChatBlockPtr& block : *chat.blocks) {
      if (block->createdAt && (!since || *block->createdAt < *since)) since = block->createdAt;
    }
  }
  if (!since) return std::nullopt;
  return *since - kSinceMargin;
}

std::string peerInjectionIndexCommand(const std::optional<Instant>& since, std::string_view tmuxName) {
  static const Regex plainName("^[a-zA-Z0-9_-]+$");
  if (!plainName.test(tmuxName)) throw ArgumentError("tmuxName: " + std::string(tmuxName));
  std::string filter;
  if (since) {
    std::string moment = since->toUtc().toIso8601().substr(0, 19);
    moment[10] = ' ';
    filter = " -newermt " + shellQuote(moment + " UTC");
  }
  const auto search = [&](std::string_view root, std::string_view pattern) {
    const std::string dir = "\"$HOME\"/" + std::string(root);
    return "if [ -d " + dir + " ]; then find " + dir + " -type f -path " + shellQuote(pattern) + " -name '*.jsonl'" +
           filter +
           " -exec sh -c 'grep -F -H -e send-keys -e paste-buffer \"$@\"; [ $? -le 1 ]' sh {} + >> \"$tmp\" || exit 1; "
           "fi; ";
  };
  // Quotes and backslashes are dropped before looking for the target, so a
  // target written inside JSON or shell quoting still counts.
  const std::string awkProgram =
      "{ c = $0; gsub(/[\\\\\\047\"]/, \"\", c); "
      "if (c ~ (\"-t[= ]+\" target \"([]} :;&,]|$)\")) { i = index($0, \".jsonl:\"); "
      "if (i > 0) print \"" +
      std::string(kLineMarker) + "\" substr($0, 1, i + 5) \"\\t\" substr($0, i + 7, 65536) } }";
  std::string script = "tmp=$(mktemp) || exit 1; trap 'rm -f \"$tmp\"' EXIT; ";
  script += search(".claude/projects", "*/.claude/projects/*/*.jsonl");
  script += search(".codex/sessions", "*/.codex/sessions/*/*/*/rollout-*.jsonl");
  script += "awk -v target=" + shellQuote(tmuxName) + " " + shellQuote(awkProgram) + " \"$tmp\" || exit 1; ";
  script += "printf '%s\\n' '" + std::string(kDoneMarker) + "'";
  return agentPathPrefix() + "LC_ALL=C sh -c " + shellQuote(script);
}

std::optional<PeerInjectionIndex> parsePeerInjectionIndex(std::string_view output, std::string_view tmuxName) {
  const auto lines = outputLines(output);
  if (lines.empty() || lines.back() != kDoneMarker) return std::nullopt;
  PeerInjectionIndex index;
  for (const std::string_view line : lines) {
    if (line.starts_with(kLineMarker)) readLine(line, tmuxName, index.records);
  }
  return index;
}

std::optional<PeerMessageOrigin> matchPeerInjection(const PeerInjectionIndex& index,
                                                    const std::optional<Instant>& promptCreatedAt,
                                                    std::string_view promptText) {
  const std::string prompt = normalized(promptText);
  if (prompt.empty()) return std::nullopt;
  const PeerInjectionRecord* best = nullptr;
  const Instant epoch = Instant::fromMicrosecondsSinceEpoch(0, true);
  for (const PeerInjectionRecord& record : index.records) {
    if (normalized(record.text) != prompt) continue;
    if (promptCreatedAt) {
      if (!record.timestamp || *record.timestamp < *promptCreatedAt - kBefore ||
          *record.timestamp > *promptCreatedAt + kAfter) {
        continue;
      }
      if (!best || distance(*record.timestamp, *promptCreatedAt) < distance(*best->timestamp, *promptCreatedAt)) {
        best = &record;
      }
    } else if (!best || record.timestamp.value_or(epoch) > best->timestamp.value_or(epoch)) {
      best = &record;
    }
  }
  if (!best) return std::nullopt;
  return PeerMessageOrigin{.from = "tmux:" + best->tmuxName,
                           .channel = PeerMessageChannel::tmux,
                           .senderSessionId = best->sessionId,
                           .senderAgent = best->agent,
                           .senderCwd = best->cwd};
}

std::shared_ptr<const ChatSessionData> applyPeerInjections(std::shared_ptr<const ChatSessionData> chat,
                                                           const PeerInjectionIndex& index) {
  if (index.records.empty()) return chat;
  ChatBlocks blocks = *chat->blocks;
  bool changed = false;
  for (ChatBlockPtr& block : blocks) {
    const auto* prompt = block->as<UserTextBlock>();
    if (!prompt || prompt->peerOrigin || prompt->pending || prompt->commandName) continue;
    if (auto origin = matchPeerInjection(index, prompt->createdAt, prompt->text)) {
      block = prompt->copyWith(std::move(*origin));
      changed = true;
    }
  }
  if (!changed) return chat;
  return std::make_shared<const ChatSessionData>(chat->copyWith({.blocks = makeChatBlockList(std::move(blocks))}));
}

}  // namespace vessa
