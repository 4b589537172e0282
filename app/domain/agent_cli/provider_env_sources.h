#pragma once

// The statements a host command starts with to hand an agent its provider's
// key or model catalogue.

#include <string_view>

namespace vessa {

// Moves the Z.ai environment file out of its former folder once (mode 600).
inline constexpr std::string_view kZaiEnvMigration =
    "if [ ! -f $HOME/.claude/vessalink/zai.env ] && [ -f $HOME/.claude/vessacode/zai.env ]; then mkdir -p "
    "\"$HOME/.claude/vessalink\" && mv \"$HOME/.claude/vessacode/zai.env\" \"$HOME/.claude/vessalink/zai.env\" && "
    "chmod 600 \"$HOME/.claude/vessalink/zai.env\"; rmdir \"$HOME/.claude/vessacode\" 2>/dev/null || true; fi; ";
// Provider keys reach the agent from these files, never from a command line.
inline constexpr std::string_view kZaiEnvSource = ". $HOME/.claude/vessalink/zai.env; ";
inline constexpr std::string_view kDeepseekEnvSource = ". $HOME/.codex/vessalink/deepseek.env; ";
// Puts the DeepSeek model catalogue option into "$@" when the file exists.
inline constexpr std::string_view kDeepseekModelsJsonArgs =
    "set --; [ -f \"$HOME/.codex/vessalink/models.json\" ] && set -- -c "
    "\"model_catalog_json=\\\"$HOME/.codex/vessalink/models.json\\\"\"; ";

}  // namespace vessa
