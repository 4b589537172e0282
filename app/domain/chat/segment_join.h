#pragma once

// A chat joined from separately parsed segments of one transcript, and the
// turn footers that must read the same whether a file was parsed whole or in
// segments. Segments are parsed newest first, so a newer segment cannot know
// the work of the older ones: footers are settled once the parts are joined.

#include <optional>
#include <vector>

#include "core/instant.h"
#include "domain/chat/chat_models.h"

namespace vessa {

// Turn footers (info notices whose collapsed form shows only their time)
// rewritten with the session's effective time at each: the union of the
// turn intervals (background work aside) that ended by the footer's time,
// and the time since `origin`. The same list when nothing changes.
ChatBlocks withSessionFooters(const ChatBlocks& blocks, const std::vector<WorktimeInterval>& intervals,
                              std::optional<Instant> origin);

// The blocks of segment parses given oldest first, as the user reads them:
// Codex compactions seen by two parts fold into one, and footers count the
// work of every part. `sessionStart` is the one the parts were parsed with.
ChatBlockList joinSegmentBlocks(AgentKind agent, const std::vector<ChatSessionData>& oldestFirst,
                                std::optional<Instant> sessionStart);

}  // namespace vessa
