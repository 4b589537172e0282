#include "domain/discovery/chat_parse_seeds.h"

#include "core/base/errors.h"
#include "core/text/json.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/discovery/host_session_indexes.h"
#include "domain/agent_cli/profile_root_inference.h"

namespace vessa {
namespace {

std::optional<std::string> piRootIn(const SessionIndex& index, std::string_view filePath) {
  for (const auto& [key, entry] : index.entries.items()) {
    const AgentSessionRef& ref = entry->ref;
    if (ref.agent == AgentKind::pi && ref.filePath == filePath && ref.piConfigRoot && !ref.piConfigRoot->empty()) {
      return ref.piConfigRoot;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> piConfigRootFor(std::string_view filePath, const std::vector<SessionIndexPtr>& lastGoodIndexes,
                                           const HostSessionIndexes* storedIndexes) {
  for (const auto& index : lastGoodIndexes) {
    if (!index) continue;
    if (auto root = piRootIn(*index, filePath)) return root;
  }
  if (storedIndexes) {
    for (const auto& [path, stored] : storedIndexes->projects()) {
      if (!stored.index) continue;
      if (auto root = piRootIn(*stored.index, filePath)) return root;
    }
  }
  return piConfigRootFromSessionPath(filePath);
}

std::optional<std::string> grokSeedCwd(const std::optional<std::string>& lastDataCwd,
                                       const std::optional<std::string>& grokSummary) {
  if (lastDataCwd && !lastDataCwd->empty()) return lastDataCwd;
  if (!grokSummary) return std::nullopt;
  Json summary;
  try {
    summary = parseJson(*grokSummary);
  } catch (const FormatError&) {
    return std::nullopt;  // a summary cut mid-write seeds nothing; the parse finds its own directory
  }
  if (!summary.is_object()) return std::nullopt;
  const auto info = summary.find("info");
  if (info != summary.end() && info->is_object()) {
    if (auto cwd = nonEmptyTextAt(*info, "cwd")) return cwd;
  }
  return nonEmptyTextAt(summary, "git_root_dir");
}

}  // namespace vessa
