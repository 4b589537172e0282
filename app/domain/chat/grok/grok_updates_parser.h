#pragma once

// Grok CLI's protocol stream (updates.jsonl: one session/update notification
// per line) with the session's summary.json into chat data. Each call parses
// the text it is given from scratch; nothing is carried between calls.

#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/chat_models.h"

namespace vessa {

namespace transcript_json {
class LineDecoder;
}

// The domain under which Grok CLI's maker names its protocol extensions: the
// vendor method is "_" + domain + "/session/update" and the vendor tool
// object sits under domain + "/tool" in an update's "_meta".
inline constexpr std::string_view kGrokVendorDomain = "x.ai";

struct GrokParseOptions {
  std::string blockIdPrefix;
  // The session directory when the caller knows it.
  std::optional<std::string> cwd;
  // The text of summary.json.
  std::optional<std::string> summaryJson;
};

ChatSessionData parseGrokUpdates(std::string_view text, bool truncatedHead, const GrokParseOptions& options = {});
// The same with the caller's decoder, kept across many short logs so its
// buffers are not allocated again for each.
ChatSessionData parseGrokUpdates(std::string_view text, bool truncatedHead, const GrokParseOptions& options,
                                 transcript_json::LineDecoder& decoder);

// The head branch, unless the session's directory lies outside the
// repository it was read from.
std::optional<std::string> grokTrustedBranch(const std::optional<std::string>& headBranch,
                                             const std::optional<std::string>& cwd,
                                             const std::optional<std::string>& gitRoot);

}  // namespace vessa
