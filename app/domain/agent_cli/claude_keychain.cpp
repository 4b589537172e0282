#include "domain/agent_cli/claude_keychain.h"

namespace vessa {

const std::string& claudeKeychainRead() {
  static const std::string read = "security find-generic-password -s 'Claude Code-credentials' -w 2>/dev/null";
  return read;
}

const std::string& claudeKeychainReadInTmux() {
  static const std::string read = "tmux run-shell \"command -v security >/dev/null 2>&1 && " + claudeKeychainRead() +
                                  " || true\" 2>/dev/null";
  return read;
}

}  // namespace vessa
