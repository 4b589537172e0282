#include "domain/agent_cli/bootstrap_probe.h"

#include <algorithm>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/agent_cli/agent_cli_tool.h"
#include "domain/agent_cli/agent_path_prefix.h"

namespace vessa {

const ToolProbe* BootstrapProbeResult::tool(std::string_view name) const {
  auto found = tools.find(name);
  return found == tools.end() ? nullptr : &found->second;
}

const std::vector<std::string>& bootstrapProbeToolNames() {
  static const std::vector<std::string> names{"claude", "codex", "grok", "pi",  "omp", "agy",
                                              "tmux",   "curl",  "wget", "git", "node"};
  return names;
}

namespace {

// Every program the checks start reads /dev/null: the script itself arrives
// on standard input and must not be eaten. The temporary directories come
// from mktemp -d, never from guessable names.
constexpr std::string_view kHelperFunctions = R"SH(one_line() { printf '%.2048s' "$1" | tr '\r\n' '  '; }
sh_word() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
guarded_output() {
  guard_capture=$1; shift
  guard_dir=$(umask 077 && { mktemp -d "${TMPDIR:-/tmp}/vessalink-auth.XXXXXX" || mktemp -d /tmp/vessalink-auth.XXXXXX; } 2>/dev/null) || return 1
  [ -n "$guard_dir" ] || return 1
  if [ "$guard_capture" = 1 ]; then "$@" </dev/null >"$guard_dir/out" 2>&1 &
  else "$@" </dev/null >"$guard_dir/out" 2>/dev/null &
  fi
  guard_pid=$!
  ( sleep 3; kill -9 "$guard_pid" 2>/dev/null ) </dev/null >/dev/null 2>&1 &
  guard_watch=$!
  wait "$guard_pid"; guard_status=$?
  kill "$guard_watch" 2>/dev/null; wait "$guard_watch" 2>/dev/null
  cat "$guard_dir/out" 2>/dev/null
  rm -rf "$guard_dir"
  return "$guard_status"
}
login_shell_path() {
  login_name=$1
  [ -n "$SHELL" ] && [ -x "$SHELL" ] || return 0
  login_dir=$(umask 077 && { mktemp -d "${TMPDIR:-/tmp}/vessalink-probe.XXXXXX" || mktemp -d /tmp/vessalink-probe.XXXXXX; } 2>/dev/null) || return 0
  [ -n "$login_dir" ] || return 0
  TERM=dumb "$SHELL" -lic "command -v $login_name" </dev/null >"$login_dir/$login_name" 2>/dev/null &
  login_pid=$!
  ( sleep 6; kill -9 "$login_pid" 2>/dev/null ) </dev/null >/dev/null 2>&1 &
  login_watch=$!
  wait "$login_pid"
  kill "$login_watch" 2>/dev/null; wait "$login_watch" 2>/dev/null
  login_found=
  while IFS= read -r login_line || [ -n "$login_line" ]; do
    case $login_line in
      /*) if [ -f "$login_line" ] && [ -x "$login_line" ]; then login_found=$login_line; fi ;;
    esac
  done <"$login_dir/$login_name"
  rm -rf "$login_dir"
  printf '%s' "$login_found"
}
emit_tool() {
  tool_name=$1; shift
  visible=0; path=
  for candidate in "$@"; do
    if [ -f "$candidate" ] && [ -x "$candidate" ]; then path=$candidate; visible=1; break; fi
  done
  if [ -z "$path" ]; then
    found=$(command -v "$tool_name" 2>/dev/null) || found=
    if [ -n "$found" ]; then path=$found; visible=1; fi
  fi
  if [ -z "$path" ]; then
    case $tool_name in claude|codex|grok|pi|omp|agy) path=$(login_shell_path "$tool_name") ;; esac
  fi
  printf '###tool %s\npath=%s\nvisible=%s\n' "$tool_name" "$path" "$visible"
  version=
  if [ -n "$path" ]; then
    if [ "$tool_name" = tmux ]; then version=$(guarded_output 1 "$path" -V)
    else version=$(guarded_output 1 "$path" --version)
    fi
  fi
  printf 'version=%s\n' "$(one_line "$version")"
  auth=; auth_exit=; auth_src=; auth_hint=
  case $tool_name in
    claude)
      if [ -n "$path" ]; then
        auth=$(guarded_output 1 "$path" auth status --json); auth_exit=$?; auth_src=direct
        if ! printf '%s' "$auth" | grep -Eq '"loggedIn"[[:space:]]*:[[:space:]]*true'; then
          tmux_bin=$(command -v tmux 2>/dev/null) || tmux_bin=
          if [ -z "$tmux_bin" ] || [ ! -x "$tmux_bin" ]; then
            tmux_bin=
            for tmux_candidate in "$HOME/.vessalink/bin/tmux" "$HOME/.local/bin/tmux"; do
              if [ -x "$tmux_candidate" ]; then tmux_bin=$tmux_candidate; break; fi
            done
          fi
          if [ -n "$tmux_bin" ] && "$tmux_bin" ls </dev/null >/dev/null 2>&1; then
            tmux_auth=$(guarded_output 0 "$tmux_bin" run-shell "@CLAUDE_TMUX_PREFIX@$(sh_word "$path") auth status --json 2>&1 || true")
            case $tmux_auth in *'"loggedIn"'*) auth=$tmux_auth; auth_src=tmux ;; esac
          fi
        fi
      fi
      if [ -f @CLAUDE_CREDENTIALS@ ] || grep -qs oauthAccount @CLAUDE_STATE@; then auth_hint=present; else auth_hint=missing; fi
      ;;
    codex)
      if [ -n "$path" ]; then auth=$(guarded_output 1 "$path" login status); auth_exit=$?; fi
      if [ -f @CODEX_CREDENTIALS@ ]; then auth_hint=present; else auth_hint=missing; fi
      ;;
    grok)
      grok_home=${GROK_HOME:-"$HOME/.grok"}
      if [ -f "$grok_home/auth.json" ]; then auth=present; else auth=missing; fi
      ;;
    pi)
      if [ -n "$path" ]; then
        pi_models=$(PI_CODING_AGENT_DIR=@PI_ROOT@; export PI_CODING_AGENT_DIR; guarded_output 1 "$path" --list-models)
        case $pi_models in ''|No\ models\ available*) auth=missing ;; *) auth=present ;; esac
      fi
      ;;
    omp)
      if [ -n "$path" ]; then
        omp_out=$(PI_CODING_AGENT_DIR=@OMP_ROOT@; export PI_CODING_AGENT_DIR; guarded_output 0 "$path" auth-broker list --json); auth_exit=$?
        if [ "$auth_exit" != 0 ]; then auth=probe_failed
        elif printf '%s' "$omp_out" | grep -Eq '"(authenticated|available)"[[:space:]]*:[[:space:]]*true'; then auth=present
        elif printf '%s' "$omp_out" | grep -Eq '"(authenticated|available)"[[:space:]]*:'; then auth=missing
        else
          omp_models=$(PI_CODING_AGENT_DIR=@OMP_ROOT@; export PI_CODING_AGENT_DIR; guarded_output 0 "$path" models --json); omp_models_exit=$?
          if [ "$omp_models_exit" != 0 ]; then auth=probe_failed
          elif printf '%s' "$omp_models" | grep -Eq '"provider"[[:space:]]*:[[:space:]]*"(anthropic|openai-codex|github-copilot|google-antigravity|zai-coding-plan|kimi-code|openrouter|xai-oauth)"'; then auth=present
          else auth=missing
          fi
        fi
      fi
      ;;
    agy)
      auth=missing; agy_root="$HOME/.gemini/antigravity-cli"; agy_models=
      if [ -n "$path" ]; then agy_models=$(guarded_output 1 "$path" models); auth_exit=$?; fi
      if [ "$auth_exit" = 0 ] && [ -n "$agy_models" ]; then auth=present; auth_src=models
      elif [ -s "$agy_root/antigravity-oauth-token" ]; then
        auth=unverified
        agy_log=$(ls -t "$agy_root"/log/cli-*.log 2>/dev/null | head -n 1)
        if [ -n "$agy_log" ]; then
          agy_email=$(grep -Eo 'applyAuthResult: email=[^,[:space:]]+' "$agy_log" 2>/dev/null | tail -n 1 | sed 's/^applyAuthResult: email=//')
          if [ -n "$agy_email" ]; then
            auth_hint=$(printf '{"email":"%s"}' "$(printf '%s' "$agy_email" | sed 's/[\\"]/\\&/g')")
          fi
        fi
      fi
      ;;
  esac
  printf 'auth_exit=%s\nauth_src=%s\nauth_hint=%s\nauth=%s\n' "$auth_exit" "$auth_src" "$auth_hint" "$(one_line "$auth")"
}
)SH";

void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

std::string profileBlock(const BootstrapProbeDirectories& directories) {
  std::string block;
  if (directories.claudeConfigDir) block += "export CLAUDE_CONFIG_DIR=" + shellQuote(*directories.claudeConfigDir) + "\n";
  if (directories.codexHome) block += "export CODEX_HOME=" + shellQuote(*directories.codexHome) + "\n";
  if (directories.claudeConfigDir) {
    block += "claude_tmux_prefix=" +
             shellQuote("export CLAUDE_CONFIG_DIR=" + shellQuote(*directories.claudeConfigDir) + "; ") + "\n";
  }
  return std::string(trimAsciiSpace(block));
}

std::string helperFunctions(const BootstrapProbeDirectories& directories) {
  std::string functions(kHelperFunctions);
  const bool claudeDir = directories.claudeConfigDir.has_value();
  replaceAll(functions, "@CLAUDE_TMUX_PREFIX@", claudeDir ? "$claude_tmux_prefix" : "");
  replaceAll(functions, "@CLAUDE_CREDENTIALS@",
             claudeDir ? "\"$CLAUDE_CONFIG_DIR/.credentials.json\"" : "\"$HOME/.claude/.credentials.json\"");
  replaceAll(functions, "@CLAUDE_STATE@", claudeDir ? "\"$CLAUDE_CONFIG_DIR/.claude.json\"" : "\"$HOME/.claude.json\"");
  replaceAll(functions, "@CODEX_CREDENTIALS@",
             directories.codexHome ? "\"$CODEX_HOME/auth.json\"" : "\"$HOME/.codex/auth.json\"");
  replaceAll(functions, "@PI_ROOT@",
             directories.piAgentDir ? shellQuote(*directories.piAgentDir) : "${PI_CODING_AGENT_DIR:-\"$HOME/.pi/agent\"}");
  replaceAll(functions, "@OMP_ROOT@",
             directories.ompAgentDir ? shellQuote(*directories.ompAgentDir)
                                     : "${PI_CODING_AGENT_DIR:-\"$HOME/.omp/agent\"}");
  return functions;
}

}  // namespace

std::string bootstrapProbeScript(const BootstrapProbeDirectories& directories,
                                 const std::vector<std::string>& toolNames) {
  std::string script = "LC_ALL=C LANG=C\nexport LC_ALL LANG\n";
  script += agentPathPrefix();
  script += '\n';
  auto profile = profileBlock(directories);
  if (!profile.empty()) script += profile + '\n';
  script += "printf '%s\\n' '###VL1' '###os'\n";
  script += "printf 'os=%s\\narch=%s\\nuid=%s\\n' \"$(uname -s 2>/dev/null)\" \"$(uname -m 2>/dev/null)\" \"$(id -u 2>/dev/null)\"\n";
  script += helperFunctions(directories);
  for (const auto& name : toolNamesWithKnownLocations()) {
    if (std::find(toolNames.begin(), toolNames.end(), name) == toolNames.end()) continue;
    script += "emit_tool " + name + ' ' + quotedCandidates(name) + '\n';
  }
  return script;
}

namespace {

using FieldMap = std::map<std::string, std::string, std::less<>>;

std::optional<std::string> nonEmptyField(const FieldMap& fields, std::string_view key) {
  auto found = fields.find(key);
  if (found == fields.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

std::string field(const FieldMap& fields, std::string_view key) {
  auto found = fields.find(key);
  return found == fields.end() ? std::string() : found->second;
}

ToolProbeStatus claudeStatus(const FieldMap& fields, const std::optional<std::string>& auth,
                             const std::optional<std::string>& os) {
  std::optional<bool> loggedIn;
  try {
    auto decoded = parseJson(auth.value_or(""));
    if (decoded.is_object() && decoded.contains("loggedIn") && decoded["loggedIn"].is_boolean()) {
      loggedIn = decoded["loggedIn"].get<bool>();
    }
  } catch (const FormatError&) {
    // Not JSON: the status command answered something else.
  }
  if (!loggedIn) return ToolProbeStatus::probeFailed;
  if (*loggedIn) return ToolProbeStatus::ready;
  if (field(fields, "auth_src") == "tmux") return ToolProbeStatus::installedUnauthenticated;
  if (os == "Darwin" && field(fields, "auth_hint") == "present") return ToolProbeStatus::credentialsPresentUnverified;
  return ToolProbeStatus::installedUnauthenticated;
}

ToolProbeStatus codexStatus(const FieldMap& fields, const std::optional<std::string>& auth) {
  if (!auth) return ToolProbeStatus::probeFailed;
  auto lowered = lowerCaseAscii(*auth);
  const bool notLoggedIn = lowered.find("not logged in") != std::string::npos;
  if (field(fields, "auth_exit") == "0" && lowered.find("logged in") != std::string::npos && !notLoggedIn) {
    return ToolProbeStatus::ready;
  }
  return notLoggedIn ? ToolProbeStatus::installedUnauthenticated : ToolProbeStatus::probeFailed;
}

ToolProbe classifyTool(std::string_view name, const FieldMap& fields, const std::optional<std::string>& os) {
  auto path = nonEmptyField(fields, "path");
  if (!path) return {};
  auto version = nonEmptyField(fields, "version");
  auto auth = nonEmptyField(fields, "auth");
  ToolProbeStatus status = ToolProbeStatus::ready;
  if (name == "claude") {
    status = claudeStatus(fields, auth, os);
  } else if (name == "codex") {
    status = codexStatus(fields, auth);
  } else if (name == "grok") {
    status = auth == "present" ? ToolProbeStatus::credentialsPresentUnverified
                               : ToolProbeStatus::installedUnauthenticated;
  } else if (name == "pi") {
    status = auth == "present" ? ToolProbeStatus::ready : ToolProbeStatus::installedUnauthenticated;
  } else if (name == "omp") {
    status = auth == "present"        ? ToolProbeStatus::ready
             : auth == "probe_failed" ? ToolProbeStatus::probeFailed
                                      : ToolProbeStatus::installedUnauthenticated;
  } else if (name == "agy") {
    status = auth == "present" && field(fields, "auth_src") == "models" ? ToolProbeStatus::ready
             : auth == "unverified" ? ToolProbeStatus::credentialsPresentUnverified
                                    : ToolProbeStatus::installedUnauthenticated;
  }
  if (field(fields, "visible") != "1" && status != ToolProbeStatus::ready &&
      status != ToolProbeStatus::credentialsPresentUnverified) {
    status = ToolProbeStatus::installedPathHidden;
  }
  if (name == "agy") {
    if (auto hint = nonEmptyField(fields, "auth_hint")) auth = hint;
  }
  return ToolProbe{status, path, version, auth};
}

constexpr std::size_t kMaxValueUnits = 2048;

}  // namespace

BootstrapProbeResult parseBootstrapProbe(std::string_view output) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= output.size();) {
    auto end = output.find('\n', start);
    std::string_view line = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (std::find(lines.begin(), lines.end(), "###VL1") == lines.end()) return {};

  BootstrapProbeResult result;
  std::map<std::string, FieldMap, std::less<>> reported;
  bool inOsSection = false;
  FieldMap* current = nullptr;
  for (auto line : lines) {
    if (line == "###os") {
      inOsSection = true;
      current = nullptr;
      continue;
    }
    if (line.starts_with("###tool ")) {
      current = &reported[std::string(trimWhiteSpace(line.substr(8)))];
      inOsSection = false;
      continue;
    }
    auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string key(line.substr(0, equals));
    std::string value(utf16Truncate(line.substr(equals + 1), kMaxValueUnits));
    if (inOsSection) {
      if (key == "os") result.os = value;
      if (key == "arch") result.arch = value;
      if (key == "uid") result.hostUserIsRoot = value == "0";
    } else if (current) {
      (*current)[key] = value;
    }
  }
  if (result.os != "Darwin" && result.os != "Linux") {
    return {BootstrapProbeStatus::unsupportedRemoteShell, result.os, result.arch, false, {}};
  }
  result.status = BootstrapProbeStatus::supported;
  static const FieldMap unreported;
  for (const auto& name : bootstrapProbeToolNames()) {
    auto found = reported.find(name);
    result.tools[name] = classifyTool(name, found == reported.end() ? unreported : found->second, result.os);
  }
  return result;
}

std::string toolVersionSuffix(const std::optional<std::string>& version) {
  if (!version) return {};
  auto trimmed = trimWhiteSpace(*version);
  if (trimmed.empty()) return {};
  if (trimmed.front() >= '0' && trimmed.front() <= '9') return " (v" + std::string(trimmed) + ")";
  return " (" + std::string(trimmed) + ")";
}

}  // namespace vessa
