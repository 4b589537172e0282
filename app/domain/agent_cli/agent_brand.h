#pragma once

namespace vessa {

// The agent identities a user sees: a CLI, or a model family run through one.
enum class AgentBrand { claude, codex, grok, zai, deepseek, pi, omp, antigravity };

}  // namespace vessa
