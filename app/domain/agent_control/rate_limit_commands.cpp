#include "domain/agent_control/rate_limit_commands.h"

#include "core/shell_quote.h"
#include "domain/agent_control/launch_commands.h"

namespace vessa {
namespace {

std::string printLine(std::string_view text) { return "printf '%s\\n' " + shellQuote(text); }

}  // namespace

std::string zaiUsageCommand() {
  std::string script(kZaiEnvMigration);
  script += "f=\"$HOME/.claude/vessalink/zai.env\"; ";
  script += "if [ ! -f \"$f\" ]; then " + printLine(kZaiNoTokenMarker) + "; exit 0; fi; ";
  script += "ANTHROPIC_AUTH_TOKEN=; . \"$f\"; ";
  script += "if [ -z \"${ANTHROPIC_AUTH_TOKEN:-}\" ]; then " + printLine(kZaiNoTokenMarker) + "; exit 0; fi; ";
  // printf is a shell builtin, so the key shows in no process listing.
  script += "resp=$(printf 'Authorization: %s\\n' \"$ANTHROPIC_AUTH_TOKEN\" | curl -s --max-time 12 -H @- "
            "-H 'Accept-Language: en-US,en' -H 'Content-Type: application/json' " +
            shellQuote("https://" + std::string(kZaiApiHost) + "/api/monitor/usage/quota/limit") + " 2>/dev/null); ";
  script += "case \"$resp\" in *TOKENS_LIMIT*|*'\"limits\"'*) printf '%s\\n%s\\n' " + shellQuote(kZaiUsageMarker) +
            " \"$resp\";; *) " + printLine(kZaiApiFailedMarker) + ";; esac";
  return script;
}

std::string codexRateLimitScanCommand() {
  return "files=$(for r in \"$HOME/.codex\" \"${CODEX_HOME:-}\" "
         "\"$HOME/Library/Application Support/skerra/codex-runtime-home/home\"; do "
         "if [ -n \"$r\" ] && [ -d \"$r/sessions\" ]; then "
         "find \"$r/sessions\" -type f -path '*/rollout-*.jsonl' -mtime -7 -print0 2>/dev/null; fi; done | "
         "xargs -0 ls -t 2>/dev/null | head -16); "
         "printf '%s\\n' \"$files\" | while IFS= read -r f; do [ -n \"$f\" ] || continue; "
         "t=$(tail -c 65536 \"$f\" 2>/dev/null); "
         "printf '%s\\n' \"$t\" | grep '\"rate_limits\"' | tail -n 1; "
         "printf '%s\\n' \"$t\" | grep -F '\"codex_error_info\":\"usage_limit_exceeded\"' | tail -n 1; done; true";
}

}  // namespace vessa
