#include "domain/agent_control/hook_approval_answer.h"

#include "core/text/json.h"
#include "core/io/shell_quote.h"

namespace vessa {

bool isHookRequestId(std::string_view requestId) {
  if (requestId.empty()) return false;
  for (char c : requestId) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::string hookApprovalAnswerJson(std::string_view requestId, bool allow) {
  Json answer = Json::object();
  answer["requestId"] = std::string(requestId);
  answer["behavior"] = allow ? "allow" : "deny";
  return answer.dump();
}

std::string hookApprovalAnswerScript(std::string_view requestId) {
  const std::string id(requestId);
  return "umask 077; d=\"$HOME/.vessalink/prompts/answers\"; mkdir -p \"$d\" && chmod 700 \"$d\" || exit 1; "
         "tmp=\"$d\"/" + shellQuote("." + id + ".tmp.") + "$$; "
         "cat > \"$tmp\" || { rm -f \"$tmp\"; exit 1; }; "
         "mv -f \"$tmp\" \"$d\"/" + shellQuote(id + ".json") + " || { rm -f \"$tmp\"; exit 1; }; "
         "printf '%s\\n' '" + std::string(kHookAnswerWrittenMarker) + "'";
}

bool hookApprovalAnswerWritten(std::string_view output) {
  return output.find(std::string(kHookAnswerWrittenMarker) + "\n") != std::string_view::npos;
}

}  // namespace vessa
