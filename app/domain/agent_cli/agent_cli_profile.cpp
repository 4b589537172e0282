#include "domain/agent_cli/agent_cli_profile.h"

#include "core/shell_quote.h"
#include "core/text_trim.h"

namespace vessa {

namespace {

std::string_view configVariable(AgentCliKind kind) {
  switch (kind) {
    case AgentCliKind::claude:
      return "CLAUDE_CONFIG_DIR";
    case AgentCliKind::codex:
      return "CODEX_HOME";
    case AgentCliKind::pi:
    case AgentCliKind::omp:
      return "PI_CODING_AGENT_DIR";
  }
  return "CLAUDE_CONFIG_DIR";
}

std::string buildAgentPathPrefix() {
  // Directories tools install into, in the order a login shell would list
  // them; $HOME stays unexpanded until the host runs the preamble.
  constexpr std::string_view toolDirectories =
      "/opt/homebrew/bin /opt/homebrew/sbin /home/linuxbrew/.linuxbrew/bin \"$HOME/.linuxbrew/bin\" "
      "/usr/local/bin /usr/local/sbin /usr/bin /bin /usr/sbin /sbin /snap/bin "
      "\"$HOME/.local/bin\" \"$HOME/bin\" \"$HOME/.cargo/bin\" \"$HOME/go/bin\" /usr/local/go/bin "
      "\"$HOME/.bun/bin\" \"$HOME/.deno/bin\" \"$HOME/.npm-global/bin\" \"$HOME/.yarn/bin\" "
      "\"$HOME/.config/yarn/global/node_modules/.bin\" \"$HOME/.local/share/pnpm\" \"$HOME/Library/pnpm\" "
      "\"$HOME/.volta/bin\" \"$HOME/.asdf/shims\" \"$HOME/.local/share/mise/shims\" \"$HOME/.pyenv/shims\" "
      "\"$HOME/.rbenv/shims\" \"$HOME/.nodenv/shims\" \"$HOME/.n/bin\"";
  constexpr std::string_view nodeVersionDirectories =
      "\"$HOME\"/.nvm/versions/node/*/bin \"$HOME\"/.local/share/fnm/node-versions/*/installation/bin "
      "\"$HOME\"/.fnm/node-versions/*/installation/bin \"$HOME\"/Library/Application\\ Support/fnm/node-versions/*/installation/bin";
  constexpr std::string_view terminfoDirectories =
      "/usr/share/terminfo /lib/terminfo /etc/terminfo /usr/local/share/terminfo /opt/homebrew/share/terminfo "
      "\"$HOME/.terminfo\"";
  std::string prefix;
  prefix += "__vessa_add() { case \":$__vessa_list:\" in *\":$1:\"*) ;; *) [ -n \"$1\" ] && "
            "__vessa_list=\"${__vessa_list:+$__vessa_list:}$1\" ;; esac; }; ";
  prefix += "__vessa_add_dir() { [ -d \"$1\" ] && __vessa_add \"$1\"; return 0; }; ";
  prefix += "__vessa_list=; __vessa_add_dir \"$HOME/.vessalink/bin\"; ";
  // Splitting the old PATH at colons must not expand a `*` in an entry.
  prefix += "case $- in *f*) __vessa_noglob=1 ;; *) __vessa_noglob=; set -f ;; esac; __vessa_ifs=$IFS; IFS=:; ";
  prefix += "for __vessa_entry in $PATH; do __vessa_add \"$__vessa_entry\"; done; IFS=$__vessa_ifs; ";
  prefix += "[ -n \"$__vessa_noglob\" ] || set +f; ";
  prefix += "for __vessa_entry in " + std::string(toolDirectories) + "; do __vessa_add_dir \"$__vessa_entry\"; done; ";
  prefix += "__vessa_npm=$(sed -n 's/^[[:space:]]*prefix[[:space:]]*=[[:space:]]*//p' \"$HOME/.npmrc\" 2>/dev/null | "
            "sed -n '$p'); case $__vessa_npm in '~/'*) __vessa_npm=\"$HOME/${__vessa_npm#\\~/}\" ;; esac; "
            "[ -n \"$__vessa_npm\" ] && __vessa_add_dir \"$__vessa_npm/bin\"; ";
  prefix += "for __vessa_entry in " + std::string(nodeVersionDirectories) + "; do __vessa_add_dir \"$__vessa_entry\"; done; ";
  prefix += "PATH=$__vessa_list; export PATH; ";
  prefix += "__vessa_list=; __vessa_ifs=$IFS; IFS=:; set -f; for __vessa_entry in $TERMINFO_DIRS; do "
            "__vessa_add \"$__vessa_entry\"; done; IFS=$__vessa_ifs; [ -n \"$__vessa_noglob\" ] || set +f; ";
  prefix += "for __vessa_entry in " + std::string(terminfoDirectories) + "; do __vessa_add \"$__vessa_entry\"; done; ";
  prefix += "TERMINFO_DIRS=$__vessa_list; export TERMINFO_DIRS; ";
  prefix += "unset __vessa_list __vessa_entry __vessa_ifs __vessa_noglob __vessa_npm; ";
  return prefix;
}

}  // namespace

std::optional<std::string> profileExportStatement(const AgentCliProfile& profile) {
  auto home = trimWhiteSpace(profile.configHome);
  if (home.empty() || home.front() != '/') return std::nullopt;
  return "export " + std::string(configVariable(profile.kind)) + "=" + shellQuote(home);
}

const std::string& agentPathPrefix() {
  static const std::string prefix = buildAgentPathPrefix();
  return prefix;
}

}  // namespace vessa
