#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "domain/agent_control/send_attempt.h"
#include "domain/chat/chat_models.h"
#include "domain/timeline/turn_segments.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace Gtk {
class Widget;
}  // namespace Gtk

namespace vessa {
class TimelineModel;
struct TimelineItem;
}  // namespace vessa

namespace vessa::ui {

class VirtualList;
struct PromptSegmentItemInputs;

// The rows of a timeline's list, built from the items of its model's
// current view state, and the live cards drawn before a transcript exists.
class TimelineRows {
 public:
  // `openReply` shows a segment's whole reply in an overlay.
  TimelineRows(ProviderContainer& container, TimelineModel& model, std::function<AppTheme()> theme,
               L10nContext l10n, std::function<void(const PromptSegment& segment, bool isLast)> openReply);

  // The row of the item at `index` (bottom-up), keyed by its accessible id.
  Gtk::Widget* build(int index);
  // Gives a built turn, segment or outbox row its new content; false when
  // the row must be built again.
  bool update(Gtk::Widget* row, int index);
  // The presence row takes the presence of the current state in place.
  void updatePresenceRow(VirtualList& list);

  // A live card drawn as a turn.
  Gtk::Widget* liveTurnView(ChatTurn turn);
  // The newest live attempt while no transcript exists, as reaching the
  // agent.
  Gtk::Widget* reachingBubble(const SendAttempt& attempt);

 private:
  PromptSegmentItemInputs segmentItemInputs(const TimelineItem& item);
  Gtk::Widget* outboxItemView(const TimelineItem& item);

  ProviderContainer& container_;
  TimelineModel& model_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::function<void(const PromptSegment&, bool)> openReply_;
};

}  // namespace vessa::ui
