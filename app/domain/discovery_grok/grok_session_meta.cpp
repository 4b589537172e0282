#include "domain/discovery_grok/grok_session_meta.h"

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/text/text_trim.h"
#include "domain/chat/grok/grok_updates_parser.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/discovery/discovery_output.h"

namespace vessa {
namespace {

std::optional<Json> decodeObject(std::string_view text) {
  try {
    Json value = parseJson(trimWhiteSpace(text));
    if (value.is_object()) return value;
  } catch (const FormatError&) {
    // A part that does not decode gives none of its fields.
  }
  return std::nullopt;
}

template <class OnLine>
void forEachAnyBreakLine(std::string_view text, OnLine&& onLine) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      onLine(text.substr(start));
      return;
    }
    onLine(text.substr(start, end - start));
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
}

}  // namespace

GrokSessionMeta parseGrokSessionMeta(std::string_view text) {
  GrokSessionMeta meta;
  const std::size_t turnAt = text.find(kGrokTurnMarker);
  const std::size_t signalsAt = text.find(kGrokSignalsMarker);
  const std::string_view summaryText = text.substr(0, turnAt);
  std::string_view turnText;
  if (turnAt != std::string_view::npos) {
    const std::size_t start = turnAt + kGrokTurnMarker.size();
    const std::size_t end = signalsAt != std::string_view::npos && signalsAt > turnAt ? signalsAt : text.size();
    turnText = text.substr(start, end - start);
  }

  if (signalsAt != std::string_view::npos) {
    if (const auto signals = decodeObject(text.substr(signalsAt + kGrokSignalsMarker.size()))) {
      meta.contextTokens = positiveInt(jsonMember(*signals, "contextTokensUsed"));
      meta.contextWindow = positiveInt(jsonMember(*signals, "contextWindowTokens"));
    }
  }

  forEachAnyBreakLine(turnText, [&](std::string_view line) {
    if (isBlank(line)) return;
    const auto turn = decodeObject(line);
    if (!turn) return;
    const Json* yolo = jsonMember(*turn, "yolo_mode");
    if (!yolo || !yolo->is_boolean()) return;
    meta.yoloMode = yolo->get<bool>();
    meta.turnAt = isoLocal(jsonMember(*turn, "ts"));
  });

  if (const auto summary = decodeObject(summaryText)) {
    const Json* info = jsonMember(*summary, "info");
    if (info && info->is_object()) meta.cwd = nonEmptyString(jsonMember(*info, "cwd"));
    meta.model = nonEmptyString(jsonMember(*summary, "current_model_id"));
    meta.thinkingLevel = nonEmptyString(jsonMember(*summary, "reasoning_effort"));
    meta.sandboxProfile = nonEmptyString(jsonMember(*summary, "sandbox_profile"));
    meta.createdAt = isoLocal(jsonMember(*summary, "created_at"));
    meta.updatedAt = isoLocal(jsonMember(*summary, "updated_at"));
    meta.gitBranch = grokTrustedBranch(nonEmptyString(jsonMember(*summary, "head_branch")), meta.cwd,
                                       nonEmptyString(jsonMember(*summary, "git_root_dir")));
  }
  return meta;
}

}  // namespace vessa
