#include "domain/agent_cli/agent_path_prefix.h"

#include <initializer_list>
#include <string_view>

namespace vessa {

namespace {

// Double quotes, so that $HOME expands on the host.
std::string quotedDirs(std::initializer_list<std::string_view> directories) {
  std::string joined;
  for (auto directory : directories) {
    if (!joined.empty()) joined += ' ';
    joined += '"';
    joined += directory;
    joined += '"';
  }
  return joined;
}

std::string appendEach(std::initializer_list<std::string_view> directories) {
  return "for vessalink_dir in " + quotedDirs(directories) + "; do vessalink_path_append_dir \"$vessalink_dir\"; done; ";
}

std::string buildAgentPathPrefix() {
  std::string prefix;
  prefix +=
      "vessalink_path_append() { [ -n \"$1\" ] || return 0; case \":$PATH:\" in *\":$1:\"*) return 0;; esac; "
      "PATH=\"${PATH:+$PATH:}$1\"; }; ";
  prefix += "vessalink_path_append_dir() { [ -d \"$1\" ] && vessalink_path_append \"$1\"; }; ";
  prefix +=
      "vessalink_terminfo_append() { case \":${TERMINFO_DIRS:-}:\" in *\":$1:\"*) return 0;; esac; "
      "TERMINFO_DIRS=\"${TERMINFO_DIRS:+$TERMINFO_DIRS:}$1\"; }; ";
  prefix += "vessalink_saved_path=$PATH; PATH=; vessalink_path_append_dir \"$HOME/.vessalink/bin\"; ";
  // Split with parameter expansion rather than IFS, so an entry holding a
  // glob character is never expanded.
  prefix +=
      "vessalink_path_rest=$vessalink_saved_path; while :; do case $vessalink_path_rest in "
      "*:*) vessalink_dir=${vessalink_path_rest%%:*}; vessalink_path_rest=${vessalink_path_rest#*:};; "
      "*) vessalink_dir=$vessalink_path_rest; vessalink_path_rest=;; esac; "
      "vessalink_path_append \"$vessalink_dir\"; [ -n \"$vessalink_path_rest\" ] || break; done; ";
  prefix += appendEach({"/opt/homebrew/bin", "/usr/local/bin", "$HOME/.local/bin", "/usr/sbin", "$HOME/.grok/bin",
                        "/home/linuxbrew/.linuxbrew/bin", "$HOME/.deno/bin"});
  prefix += appendEach({"$HOME/.claude/local"});
  prefix += "vessalink_path_append_dir \"$HOME/.npm-global/bin\"; ";
  prefix +=
      // The last "prefix = value" line, read by the shell itself: a sed and
      // a tail would cost every command two processes.
      "vessalink_npm_prefix=; if [ -f \"$HOME/.npmrc\" ]; then "
      "while IFS= read -r vessalink_line || [ -n \"$vessalink_line\" ]; do "
      "vessalink_line=${vessalink_line#\"${vessalink_line%%[! ]*}\"}; "
      "case $vessalink_line in prefix*) vessalink_line=${vessalink_line#prefix}; "
      "vessalink_line=${vessalink_line#\"${vessalink_line%%[! ]*}\"}; "
      "case $vessalink_line in =*) vessalink_line=${vessalink_line#=}; "
      "vessalink_npm_prefix=${vessalink_line#\"${vessalink_line%%[! ]*}\"};; esac;; esac; "
      "done < \"$HOME/.npmrc\"; unset vessalink_line; fi; "
      "case $vessalink_npm_prefix in '~') vessalink_npm_prefix=$HOME;; "
      "'~/'*) vessalink_npm_prefix=$HOME/${vessalink_npm_prefix#??};; esac; "
      "if [ -n \"$vessalink_npm_prefix\" ]; then vessalink_path_append_dir \"$vessalink_npm_prefix/bin\"; fi; ";
  prefix += appendEach({"$HOME/.npm/bin",
                        "$HOME/.bun/bin",
                        "$HOME/.volta/bin",
                        "$HOME/Library/pnpm",
                        "$HOME/Library/pnpm/bin",
                        "$HOME/.local/share/pnpm",
                        "$HOME/.local/share/pnpm/bin",
                        "$HOME/.yarn/bin",
                        "$HOME/.config/yarn/global/node_modules/.bin",
                        "$HOME/.local/share/mise/shims",
                        "$HOME/.asdf/shims",
                        "$HOME/.nodenv/shims",
                        "$HOME/.pi/agent/bin",
                        "$HOME/bin",
                        "$HOME/.bin",
                        "$HOME/local/bin",
                        "$HOME/.cargo/bin",
                        "$HOME/go/bin",
                        "/opt/local/bin",
                        "/snap/bin",
                        "$HOME/.nix-profile/bin",
                        "/nix/var/nix/profiles/default/bin",
                        "/run/current-system/sw/bin"});
  // Under zsh an unmatched glob must stay a literal word, which the
  // existence test then drops, instead of aborting the command. Both of
  // fnm's default homes are tried rather than asking uname, a process that
  // every command would pay for; only the host's own one exists. The
  // function's positional parameters are its own, never the caller's.
  prefix +=
      "vessalink_path_globs() { if [ -n \"${ZSH_VERSION:-}\" ]; then emulate -L sh; fi; "
      "for vessalink_dir in \"${NVM_DIR:-$HOME/.nvm}\"/versions/node/*/bin; do "
      "vessalink_path_append_dir \"$vessalink_dir\"; done; "
      "if [ -n \"${FNM_DIR:-}\" ]; then set -- \"$FNM_DIR\"; "
      "else set -- \"$HOME/Library/Application Support/fnm\" \"$HOME/.local/share/fnm\"; fi; "
      "for vessalink_fnm_dir in \"$@\"; do "
      "for vessalink_dir in \"$vessalink_fnm_dir\"/node-versions/*/installation/bin; do "
      "vessalink_path_append_dir \"$vessalink_dir\"; done; done; "
      "for vessalink_dir in \"$HOME/.nodenv\"/versions/*/bin; do vessalink_path_append_dir \"$vessalink_dir\"; done; "
      "for vessalink_dir in \"$HOME/.asdf\"/installs/nodejs/*/bin; do vessalink_path_append_dir \"$vessalink_dir\"; "
      "done; }; vessalink_path_globs; ";
  prefix +=
      "export PATH; unset vessalink_saved_path vessalink_path_rest vessalink_dir vessalink_npm_prefix "
      "vessalink_fnm_dir; ";
  prefix += "for vessalink_dir in " +
            quotedDirs({"$HOME/.terminfo", "/usr/share/terminfo", "/opt/homebrew/share/terminfo",
                        "/usr/local/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) +
            "; do vessalink_terminfo_append \"$vessalink_dir\"; done; unset vessalink_dir; export TERMINFO_DIRS; ";
  return prefix;
}

}  // namespace

const std::string& agentPathPrefix() {
  static const std::string prefix = buildAgentPathPrefix();
  return prefix;
}

}  // namespace vessa
