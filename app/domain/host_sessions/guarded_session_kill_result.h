#pragma once

namespace vessa {

// How a guarded kill of a tmux session ended. `refused`: something other
// than a plain shell runs in it, or what runs could not be seen. `missing`:
// it has no pane, so it is gone. `invalid`: the output was cut short or the
// kill itself failed.
enum class GuardedSessionKillResult { killed, refused, missing, invalid };

}  // namespace vessa
