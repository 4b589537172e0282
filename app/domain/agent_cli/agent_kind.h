#pragma once

namespace vessa {

// The agents whose sessions the application runs and reads. Value orders are
// fixed: stored projections name values by name and views switch on them in
// this order.
enum class AgentKind { claude, codex, grok, pi, antigravity };

// Pi and its OMP build share one agent kind; stored by name, in this order.
enum class PiFlavor { pi, omp };

}  // namespace vessa
