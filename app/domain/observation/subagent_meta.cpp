/*
 * Builds a shell probe for the sub-agent files of a transcript and parses what it prints. Both
 * halves share the marker constants, so a change to the printed format must be made in both. The
 * closing marker is printed last, which lets the parser tell a finished run from one cut short.
 */
#include "domain/observation/subagent_meta.h"

#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/host_output/marker_output.h"

namespace vessa {
namespace {

constexpr std::string_view kMetaLine = "###SAMETA:";
constexpr std::string_view kActive = "###SUBAGENT_ACTIVE";
constexpr std::string_view kMetaOk = "###SAMETA_OK";

}  // namespace

// For "/p/s.jsonl" the probe looks in "/p/s/subagents". A file "agent-x.meta.json" yields the id
// "x", and a line is printed only if its toolUseId was found too. The directory is shell-quoted
// once into d, since the path may hold spaces or quotes.
std::string subagentMetaCommand(std::string_view transcriptPath) {
  std::string_view base = transcriptPath;
  if (base.ends_with(".jsonl")) base.remove_suffix(6);
  const std::string dir = shellQuote(std::string(base) + "/subagents");
  return agentPathPrefix() + "d=" + dir + "; " +
         "find \"$d\" -maxdepth 1 -name '*.meta.json' 2>/dev/null | while IFS= read -r f; do "
         "n=${f##*/}; n=${n%.meta.json}; n=${n#agent-}; "
         "t=$(grep -o '\"toolUseId\"[[:space:]]*:[[:space:]]*\"[^\"]*\"' \"$f\" 2>/dev/null | sed -n '1p' | "
         "sed 's/.*\"\\([^\"]*\\)\"$/\\1/'); "
         "if [ -n \"$n\" ] && [ -n \"$t\" ]; then printf '%s%s|%s\\n' '" + std::string(kMetaLine) +
         "' \"$n\" \"$t\"; fi; done; "
         "if [ -n \"$(find \"$d\" -maxdepth 1 -name 'agent-*.jsonl' -mmin -2 2>/dev/null)\" ]; then printf '%s\\n' '" +
         std::string(kActive) + "'; fi; printf '%s\\n' '" + std::string(kMetaOk) + "'";
}

std::optional<SubagentMeta> parseSubagentMeta(std::string_view output) {
  if (output.find(kMetaOk) == std::string_view::npos) return std::nullopt;
  SubagentMeta meta;
  for (const std::string_view raw : splitText(output, "\n")) {
    const std::string_view line = trimWhiteSpace(raw);
    // The closing marker has "_" where this prefix has ":", so it is never taken for an entry.
    if (!line.starts_with(kMetaLine)) continue;
    const std::string_view rest = line.substr(kMetaLine.size());
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) continue;
    const std::string_view subagent = trimWhiteSpace(rest.substr(0, bar));
    const std::string_view toolUse = trimWhiteSpace(rest.substr(bar + 1));
    if (subagent.empty() || toolUse.empty()) continue;
    // "###SAMETA:x|t1" stores "x" under "t1"; a repeated tool-use id keeps the last line's value.
    meta.ids.insert_or_assign(std::string(toolUse), std::string(subagent));
  }
  meta.recentActivity = output.find(kActive) != std::string_view::npos;
  return meta;
}

}  // namespace vessa
