#include "domain/agent_control/rate_limit_commands.h"

#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/agent_cli/claude_keychain.h"
#include "domain/agent_cli/provider_env_sources.h"
#include "domain/chat/model_probe/model_list_commands.h"

namespace vessa {
namespace {

std::string printLine(std::string_view text) { return "printf '%s\\n' " + shellQuote(text); }

}  // namespace

std::string claudeUsageCommand(const UsageEndpoints& endpoints) {
  std::string script = agentPathPrefix() + httpsGetFunction();
  script += "vl_token() { sed -n 's/.*\"accessToken\"[[:space:]]*:[[:space:]]*\"\\([^\"]*\\)\".*/\\1/p' | head -n 1; }; ";
  script += "vl_expiry() { sed -n 's/.*\"expiresAt\"[[:space:]]*:[[:space:]]*\\([0-9][0-9]*\\).*/\\1/p' | head -n 1; }; ";
  script += "vl_keychain() { " + claudeKeychainRead() + "; }; ";
  script += "vl_tmux_keychain() { " + claudeKeychainReadInTmux() + "; }; ";
  script += "vl_file() { cat \"$HOME/.claude/.credentials.json\" 2>/dev/null; }; ";
  script += "TK=$(vl_keychain | vl_token); EK=$(vl_keychain | vl_expiry); ";
  script += "TM=$(vl_tmux_keychain | vl_token); EM=$(vl_tmux_keychain | vl_expiry); ";
  script += "TF=$(vl_file | vl_token); EF=$(vl_file | vl_expiry); ";
  script += "if [ -z \"$TK$TM$TF\" ]; then " + printLine("###ERR:no-token") + "; exit 0; fi; ";
  script += "resp=; prev=; for t in \"$TK\" \"$TM\" \"$TF\"; do "
            "[ -n \"$t\" ] || continue; [ \"$t\" = \"$prev\" ] && continue; prev=$t; ";
  script += "r=$(vl_https_get " + shellQuote(endpoints.claudeApiBase + "/api/oauth/usage") +
            " \"Authorization: Bearer $t\" 'anthropic-beta: oauth-2025-04-20'); ";
  script += "case \"$r\" in *five_hour*|*'\"limits\"'*) resp=$r; break;; esac; done; ";
  script += "if [ -n \"$resp\" ]; then printf '%s\\n%s\\n' '###CLAUDE_USAGE' \"$resp\"; exit 0; fi; ";
  script += "NOW_MS=$(( $(date +%s) * 1000 )); ";
  // A source counts as expired only with a known expiry in the past.
  script += "vl_expired() { [ -z \"$1\" ] || { [ -n \"$2\" ] && [ \"$2\" -lt \"$NOW_MS\" ]; }; }; ";
  script += "if vl_expired \"$TK\" \"$EK\" && vl_expired \"$TM\" \"$EM\" && vl_expired \"$TF\" \"$EF\"; then " +
            printLine("###ERR:token-expired") + "; else " + printLine("###ERR:api-failed") + "; fi";
  return script;
}

std::string zaiUsageCommand(const UsageEndpoints& endpoints) {
  std::string script = httpsGetFunction() + std::string(kZaiEnvMigration);
  script += "f=\"$HOME/.claude/vessalink/zai.env\"; ";
  script += "if [ ! -f \"$f\" ]; then " + printLine(kZaiNoTokenMarker) + "; exit 0; fi; ";
  script += "ANTHROPIC_AUTH_TOKEN=; . \"$f\"; ";
  script += "if [ -z \"${ANTHROPIC_AUTH_TOKEN:-}\" ]; then " + printLine(kZaiNoTokenMarker) + "; exit 0; fi; ";
  script += "resp=$(vl_https_get " +
            shellQuote(endpoints.zaiApiBase + "/api/monitor/usage/quota/limit") +
            " \"Authorization: $ANTHROPIC_AUTH_TOKEN\" 'Accept-Language: en-US,en' 'Content-Type: application/json'); ";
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
