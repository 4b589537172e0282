#pragma once

// Grok sessions of one project: one host script reads the summary and the
// update-log tail of every session directory, the first row of live chat
// histories and the active-session list, and the parser turns it into refs,
// listing entries and the set of sessions with running processes.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/chat/grok/grok_chat_history_text.h"
#include "domain/discovery/session_activity.h"

namespace vessa {

struct GrokSessionDiscovery {
  // Summary sessions first, then live ones.
  std::vector<AgentSessionRef> refs;
  // One per ref, in the same order.
  std::vector<ListedFile> files;
  // Listed in active_sessions.json under the very cwd this parse gave them.
  std::set<std::string> activeSessionIds;

  bool operator==(const GrokSessionDiscovery&) const = default;
};

// The project's directory name under "sessions": the path as a percent-encoded URI component.
std::string grokSessionDirectoryName(std::string_view workingDirectory);
std::string grokDiscoveryCommand(std::string_view projectPath, bool exchangeProbe = true);
// None without the finished marker; `now` demotes working sessions quiet for 15 minutes.
std::optional<GrokSessionDiscovery> parseGrokDiscovery(std::string_view output, std::string_view projectPath,
                                                       const std::vector<std::string>& excludedPaths, Instant now);

// grokChatHistoryUserText of a value read by the lenient line reader.
std::optional<std::string> grokChatHistoryUserText(const Json& content);

// A live session's activity from its chat-history exchange rows, rows
// without a time taken at `modifiedAt`.
struct GrokLiveExchange {
  SessionActivity activity;
  ExchangeSignals signals;
};
GrokLiveExchange grokLiveExchangeActivity(std::string_view exchangeLines, Instant modifiedAt);

}  // namespace vessa
