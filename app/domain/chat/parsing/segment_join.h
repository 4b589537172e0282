#pragma once

// A chat joined from separately parsed segments of one transcript, and the
// turn footers that must read the same whether a file was parsed whole or in
// segments. Segments are parsed newest first, so a newer segment cannot know
// the work of the older ones: footers are settled once the parts are joined.

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"
#include "domain/worktime/session_worktime.h"

namespace vessa {

// Turn footers (info notices whose collapsed form shows only their time)
// rewritten with the session's effective time at each: the union of the
// turn intervals (background work aside) that ended by the footer's time,
// and the time since `origin`. Inline, so that a parser built on its own
// (a fuzz target) links no further object for it.
inline ChatBlocks withSessionFooters(const ChatBlocks& blocks, const std::vector<WorktimeInterval>& intervals,
                                     std::optional<Instant> origin) {
  std::vector<WorktimeInterval> byEnd;
  for (const auto& interval : intervals) {
    if (interval.kind != WorktimeKind::background) byEnd.push_back(interval);
  }
  std::stable_sort(byEnd.begin(), byEnd.end(), [](const auto& a, const auto& b) { return a.end < b.end; });
  // Footers of one parse share prefixes of the same sorted list: the union
  // grows along it, and each prefix's total is taken once.
  std::vector<ChatDuration> effectiveByCount;
  WorktimeUnion growing;
  const auto effectiveOf = [&](std::size_t count) {
    while (effectiveByCount.size() <= count) {
      const std::size_t next = effectiveByCount.size();
      if (next > 0) growing.add(byEnd[next - 1].start, byEnd[next - 1].end);
      const auto kept = growing.total();
      effectiveByCount.push_back(kept ? *kept : unionTotal(std::span(byEnd).first(next)));
    }
    return effectiveByCount[count];
  };
  ChatBlocks out = blocks;
  for (auto& block : out) {
    const auto* notice = block->as<NoticeBlock>();
    if (notice == nullptr || notice->kind != NoticeKind::info || notice->compactText != "" || !notice->createdAt) {
      continue;
    }
    const Instant at = *notice->createdAt;
    const auto count = static_cast<std::size_t>(
        std::upper_bound(byEnd.begin(), byEnd.end(), at, [](Instant t, const auto& i) { return t < i.end; }) -
        byEnd.begin());
    std::optional<ChatDuration> fromStart;
    if (origin) fromStart = at - *origin;
    std::string text = turnFooterText(effectiveOf(count), fromStart);
    if (text == notice->text) continue;
    auto rewritten = std::make_shared<NoticeBlock>(*notice);
    rewritten->text = std::move(text);
    block = std::move(rewritten);
  }
  return out;
}

// The blocks of segment parses given oldest first, as the user reads them:
// Codex compactions seen by two parts fold into one, and footers count the
// work of every part. `sessionStart` is the one the parts were parsed with.
ChatBlockList joinSegmentBlocks(AgentKind agent, const std::vector<ChatSessionData>& oldestFirst,
                                std::optional<Instant> sessionStart);

}  // namespace vessa
