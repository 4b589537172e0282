#include "domain/chat/model_probe/model_list_commands.h"

#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/agent_cli/claude_keychain.h"
#include "domain/agent_cli/provider_env_sources.h"

namespace vessa {
namespace {

std::string printLine(std::string_view text) { return "printf '%s\\n' " + shellQuote(text); }

std::string stopWith(std::string_view marker) { return "{ " + printLine(marker) + "; exit 0; }"; }

// The quoted value of a JSON key on the first line that holds it.
std::string jsonStringOf(std::string_view key) {
  return "sed -n 's/.*\"" + std::string(key) + "\"[[:space:]]*:[[:space:]]*\"\\([^\"]*\\)\".*/\\1/p' | head -n 1";
}

// A list URL below a base: ".../v1/models", without doubling "/v1".
std::string modelsUrlFunction() {
  return "vl_models_url() { vl_b=${1%/}; case $vl_b in */v1) printf '%s/models' \"$vl_b\";; "
         "*) printf '%s/v1/models' \"$vl_b\";; esac; }; ";
}

std::string claudeCommand(const ModelProbeEndpoints& endpoints) {
  std::string script = agentPathPrefix() + httpsGetFunction();
  script += "vl_token() { " + jsonStringOf("accessToken") + "; }; ";
  script += "TK=$(" + claudeKeychainRead() + " | vl_token); ";
  script += "TM=$(" + claudeKeychainReadInTmux() + " | vl_token); ";
  script += "TF=$(cat \"$HOME/.claude/.credentials.json\" 2>/dev/null | vl_token); ";
  script += "[ -n \"$TK$TM$TF\" ] || " + stopWith("###ERR:no-token") + "; ";
  script += "TOKEN=$TK; [ -n \"$TOKEN\" ] || TOKEN=$TM; [ -n \"$TOKEN\" ] || TOKEN=$TF; ";
  script += "URL=" + shellQuote(endpoints.claudeApiBase) + "/v1/models; ";
  script += "case $TOKEN in " + shellQuote(endpoints.claudeOauthTokenPrefix) +
            "*) vl_https_get \"$URL\" \"Authorization: Bearer $TOKEN\" 'anthropic-version: 2023-06-01' "
            "'anthropic-beta: oauth-2025-04-20';; "
            "*) vl_https_get \"$URL\" \"x-api-key: $TOKEN\" 'anthropic-version: 2023-06-01';; esac; true";
  return script;
}

std::string codexCommand(const ModelProbeEndpoints& endpoints) {
  std::string script = agentPathPrefix() + httpsGetFunction() + modelsUrlFunction();
  script += "for vl_root in \"${CODEX_HOME:-}\" \"$HOME/.codex\"; do [ -n \"$vl_root\" ] || continue; "
            "F=\"$vl_root/models_cache.json\"; [ -s \"$F\" ] || continue; "
            "V=$(codex -V 2>/dev/null | grep -oE '[0-9]+\\.[0-9]+\\.[0-9]+' | head -n 1); "
            "CV=$(cat \"$F\" | " + jsonStringOf("client_version") + "); "
            "if [ -z \"$V\" ] || [ \"$V\" = \"$CV\" ]; then cat \"$F\"; exit 0; fi; "
            "AT=$(cat \"$vl_root/auth.json\" 2>/dev/null | " + jsonStringOf("access_token") + "); "
            "if [ -n \"$AT\" ]; then R=$(vl_https_get " + shellQuote(endpoints.codexBackendBase) +
            "\"/backend-api/codex/models?client_version=$V\" \"Authorization: Bearer $AT\") && [ -n \"$R\" ] && "
            "{ printf '%s' \"$R\"; exit 0; }; fi; cat \"$F\"; exit 0; done; ";
  script += "ROOT=; for vl_root in \"${CODEX_HOME:-}\" \"$HOME/.codex\"; do "
            "[ -n \"$vl_root\" ] && [ -f \"$vl_root/config.toml\" ] && { ROOT=$vl_root; break; }; done; ";
  script += "[ -n \"$ROOT\" ] || " + stopWith("###ERR:no-config") + "; CONF=\"$ROOT/config.toml\"; ";
  // A setting's value: after the last "=", leading blanks and quotes removed.
  script += "vl_setting() { grep -E \"^($1)[[:space:]]*=\" | head -n 1 | sed 's/.*=//; s/^[[:space:]]*//; s/\"//g'; }; ";
  script += "PROVIDER=$(vl_setting model_provider < \"$CONF\"); ";
  // The provider's own table, or the top level when none is named; the
  // header is compared as text, so the provider's name is never a pattern.
  script += "VL_TOP=; [ -n \"$PROVIDER\" ] || VL_TOP=1; VL_HEADER=\"[model_providers.$PROVIDER]\"; "
            "export VL_TOP VL_HEADER; SECTION=$(awk "
            "'BEGIN { h = ENVIRON[\"VL_HEADER\"]; on = (ENVIRON[\"VL_TOP\"] == \"1\") } "
            "{ line = $0; sub(/[[:space:]]+$/, \"\", line) } "
            "on && /^\\[/ { exit } line == h { on = 1; next } on { print }' \"$CONF\"); ";
  script += "BASE_URL=$(printf '%s\\n' \"$SECTION\" | vl_setting base_url); ";
  script += "AUTH=$(printf '%s\\n' \"$SECTION\" | vl_setting 'auth[A-Za-z0-9_]*|api_key'); ";
  script += "ENV_KEY=$(printf '%s\\n' \"$SECTION\" | vl_setting env_key); ";
  // Only a plain variable name is expanded.
  script += "case $ENV_KEY in ''|[!A-Za-z_]*|*[!A-Za-z0-9_]*) ENV_KEY=;; esac; ";
  script += "if [ -z \"$AUTH\" ] && [ -n \"$ENV_KEY\" ]; then eval \"AUTH=\\${$ENV_KEY:-}\"; fi; ";
  // The sign-in's token goes to the vendor only, whatever the table names.
  script += "if [ -z \"$AUTH\" ] && [ -f \"$ROOT/auth.json\" ]; then "
            "AUTH=$(cat \"$ROOT/auth.json\" 2>/dev/null | " + jsonStringOf("access_token") + "); BASE_URL=; fi; ";
  script += "[ -n \"$BASE_URL\" ] || BASE_URL=" + shellQuote(endpoints.codexApiBase) + "; ";
  script += "[ -n \"$AUTH\" ] || " + stopWith("###ERR:bad-config") + "; ";
  script += "vl_https_get \"$(vl_models_url \"$BASE_URL\")\" \"Authorization: Bearer $AUTH\"; true";
  return script;
}

std::string grokCommand() {
  return "GH=${GROK_HOME:-}; [ -n \"$GH\" ] || GH=\"$HOME/.grok\"; "
         "if [ -s \"$GH/models_cache.json\" ]; then cat \"$GH/models_cache.json\"; else " +
         printLine("###ERR:no-grok-model-cache") + "; fi";
}

std::string zaiCommand(const ModelProbeEndpoints& endpoints) {
  std::string script = httpsGetFunction() + modelsUrlFunction() + std::string(kZaiEnvMigration);
  script += "[ -f \"$HOME/.claude/vessalink/zai.env\" ] || " + stopWith("###ERR:no-zai-env") + "; ";
  script += "ANTHROPIC_AUTH_TOKEN=; ANTHROPIC_BASE_URL=; . \"$HOME/.claude/vessalink/zai.env\"; ";
  script += "[ -n \"${ANTHROPIC_AUTH_TOKEN:-}\" ] || " + stopWith("###ERR:no-zai-token") + "; ";
  script += "BASE=${ANTHROPIC_BASE_URL:-}; [ -n \"$BASE\" ] || BASE=" + shellQuote(endpoints.zaiAnthropicBase) + "; ";
  script += "vl_https_get \"$(vl_models_url \"$BASE\")\" \"Authorization: Bearer $ANTHROPIC_AUTH_TOKEN\"; true";
  return script;
}

std::string deepseekCommand(const ModelProbeEndpoints& endpoints) {
  std::string script = httpsGetFunction();
  script += "[ -f \"$HOME/.codex/vessalink/deepseek.env\" ] || " + stopWith("###ERR:no-deepseek-env") + "; ";
  script += "DEEPSEEK_API_KEY=; . \"$HOME/.codex/vessalink/deepseek.env\"; ";
  script += "[ -n \"${DEEPSEEK_API_KEY:-}\" ] || " + stopWith("###ERR:no-deepseek-token") + "; ";
  script += "vl_https_get " + shellQuote(endpoints.deepseekApiBase) +
            "/models \"Authorization: Bearer $DEEPSEEK_API_KEY\"; true";
  return script;
}

std::string cliListCommand(std::string_view cli, std::string_view arguments, std::string_view fallback,
                           std::string_view missingMarker) {
  return agentPathPrefix() + "if command -v " + std::string(cli) + " >/dev/null 2>&1; then " + std::string(cli) +
         " " + std::string(arguments) + " 2>&1; elif [ -x \"" + std::string(fallback) + "\" ]; then \"" +
         std::string(fallback) + "\" " + std::string(arguments) + " 2>&1; else " + printLine(missingMarker) + "; fi";
}

}  // namespace

std::string httpsGetFunction() {
  return "vl_nl='\n'; vl_cr=$(printf '\\r'); "
         "vl_cfg_ok() { case $1 in *'\"'*|*'\\'*|*\"$vl_nl\"*|*\"$vl_cr\"*) return 1;; esac; return 0; }; "
         "vl_https_get() { vl_u=$1; shift; case $vl_u in https://*) ;; *) return 1;; esac; "
         "vl_cfg_ok \"$vl_u\" || return 1; for vl_h in \"$@\"; do vl_cfg_ok \"$vl_h\" || return 1; done; "
         // printf is a builtin: the values reach curl's input, not a process's arguments.
         "{ printf 'url = \"%s\"\\n' \"$vl_u\"; for vl_h in \"$@\"; do printf 'header = \"%s\"\\n' \"$vl_h\"; done; } | "
         "curl -fsS --max-time 12 --proto =https --config - 2>/dev/null; }; ";
}

std::string modelListCommand(AgentBrand brand, const ModelProbeEndpoints& endpoints) {
  switch (brand) {
    case AgentBrand::claude: return claudeCommand(endpoints);
    case AgentBrand::codex: return codexCommand(endpoints);
    case AgentBrand::grok: return grokCommand();
    case AgentBrand::zai: return zaiCommand(endpoints);
    case AgentBrand::deepseek: return deepseekCommand(endpoints);
    case AgentBrand::pi: return cliListCommand("pi", "--list-models", "$HOME/.local/bin/pi", "###ERR:no-pi");
    case AgentBrand::omp: return cliListCommand("omp", "models --json", "$HOME/.bun/bin/omp", "###ERR:no-omp");
    case AgentBrand::antigravity:
      return cliListCommand("agy", "models", "$HOME/.local/bin/agy", "###ERR:no-antigravity");
  }
  return printLine("###ERR:unknown-brand");
}

}  // namespace vessa
