// Throws arbitrary text at both Grok transcript parsers, as the update log
// and as the older chat history, with and without a summary.json: nothing
// may throw or crash, and a segment's prefix must reach the blocks that
// carry it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/chat/grok/grok_chat_history_parser.h"
#include "domain/chat/grok/grok_updates_parser.h"
#include "transcript_fuzz_checks.h"

namespace {

using namespace vessa;
using namespace vessa::transcript_fuzz;

void checkPrefix(const ChatSessionData& data, const std::string& prefix, std::string_view text) {
  for (const auto& block : *data.blocks) {
    // Dividers, notices and turn ends take the event id as it stands.
    if (block->type() == ChatBlockType::divider || block->type() == ChatBlockType::notice ||
        block->type() == ChatBlockType::turnBoundary) {
      continue;
    }
    require(block->id.starts_with(prefix), "segment block ids carry the prefix", text);
  }
}

void checkParse(std::string_view text) {
  // The first line doubles as a summary.json, so both readers meet
  // damaged summaries too.
  const std::string summary(text.substr(0, text.find('\n')));
  for (const bool withSummary : {false, true}) {
    GrokParseOptions options;
    options.blockIdPrefix = "segment-7-";
    options.cwd = "/home/dev/app";
    if (withSummary) options.summaryJson = summary;
    const ChatSessionData updates = parseGrokUpdates(text, true, options);
    require(updates.truncatedHead && updates.agent == AgentKind::grok, "updates parse keeps its facts", text);
    checkPrefix(updates, options.blockIdPrefix, text);
    const ChatSessionData history = parseGrokChatHistory(text, false, options);
    require(!history.truncatedHead && history.agent == AgentKind::grok, "history parse keeps its facts", text);
    checkPrefix(history, options.blockIdPrefix, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkParse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
