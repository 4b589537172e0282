/*
 * Turns the items of the timeline model's state into the widgets of a list, one row per index.
 * Building chooses a view by the item's kind and wraps it in a box; updating tries to feed new
 * state into the view already in that box and reports false when it cannot, so that the caller
 * knows the row was not refreshed. The presence row has its own update path, found by key rather
 * than by index. Views read their data from the model's current state and send the reader's
 * actions back through callbacks.
 */
#include "ui/timeline/timeline_rows.h"

#include <gtkmm/box.h>

#include "state/agent_presence/live_agent_items.h"
#include "state/timeline_model/timeline_following.h"
#include "state/timeline_model/timeline_model.h"
#include "state/work_runs/work_summary_texts.h"
#include "ui/agent_presence/agent_presence_row.h"
#include "ui/chat_bubbles/chat_bars.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/virtual_list.h"
#include "ui/timeline/bubble_segment_spacing.h"
#include "ui/timeline/outbox_item.h"
#include "ui/timeline/timeline_banners.h"
#include "ui/timeline/turn_item.h"
#include "ui/turn_section/turn_section.h"

namespace vessa::ui {
namespace {

constexpr double kItemPadding = 4;

// An outbox view is either the item itself or, in the bubble view, an item inside a spacing
// wrapper, so the search goes one level down and no further.
OutboxItem* findOutboxItem(Gtk::Widget* content) {
  if (auto* item = dynamic_cast<OutboxItem*>(content)) return item;
  if (auto* wrapper = dynamic_cast<Gtk::Container*>(content)) {
    for (auto* child : wrapper->get_children()) {
      if (auto* item = dynamic_cast<OutboxItem*>(child)) return item;
    }
  }
  return nullptr;
}

}  // namespace

// The container and the model are held by reference, and some callbacks given to the views capture
// this object, so all three must outlive the widgets built here.
TimelineRows::TimelineRows(ProviderContainer& container, TimelineModel& model, std::function<AppTheme()> theme,
                           L10nContext l10n, std::function<void(const PromptSegment&, bool)> openReply)
    : container_(container),
      model_(model),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      openReply_(std::move(openReply)) {}

// An index out of range gives nullptr; any other gives a row, even when the item has nothing to
// show, so that list indexes keep matching item indexes. The widgets are managed: the row owns its
// content, and the row itself belongs to whichever container takes it.
Gtk::Widget* TimelineRows::build(int index) {
  const auto& state = *model_.state();
  const auto& items = *state.items;
  if (index < 0 || index >= static_cast<int>(items.items.size())) return nullptr;
  const auto& item = items.items[static_cast<std::size_t>(index)];
  Gtk::Widget* content = nullptr;
  double top = 0;
  double bottom = 0;
  switch (item.kind) {
    case TimelineItemKind::turn: {
      const auto& turn = items.turns[*item.turnIndex];
      const auto catalogue = l10n_.l10n();
      // The item keeps its own gaps above and below.
      content = Gtk::make_managed<TurnItem>(container_, turn, item.newest, model_.turnFacts(turn, item.newest),
                                            model_.itemContext(), workSummaryTextsOf(*catalogue), theme_, l10n_);
      break;
    }
    case TimelineItemKind::turnRow: {
      const auto& turn = items.turns[*item.turnIndex];
      const auto catalogue = l10n_.l10n();
      // One turn is spread over several list rows here. The plan made on the spot supplies the
      // gaps and section inputs, while the row to show comes from the plan kept with the item.
      const auto facts = model_.turnFacts(turn, item.newest);
      const auto plan = planTurnItem(facts, workSummaryTextsOf(*catalogue));
      const auto inputs = turnItemSectionInputs(turn, item.newest, facts, plan, model_.itemContext());
      content = TurnSection::rowViewOf(container_, inputs, item.rows->plan, item.rows->plan.rows[item.rowIndex],
                                       theme_, l10n_);
      // The turn's gaps go above its first row and below its last.
      top = item.firstRow ? plan.topGap : 0;
      // With a top gap of 8 and a bottom gap of 6, three rows get 8/0, 0/0 and 0/6; a turn with a
      // single row is both first and last and gets 8/6.
      bottom = item.lastRow ? plan.bottomGap : 0;
      break;
    }
    // No content is set, so the row below is built empty and asks for no height.
    case TimelineItemKind::emptyTurn:
      break;
    case TimelineItemKind::promptSegment: {
      const auto catalogue = l10n_.l10n();
      content = Gtk::make_managed<PromptSegmentItem>(container_, segmentItemInputs(item),
                                                     workSummaryTextsOf(*catalogue), theme_, l10n_);
      break;
    }
    case TimelineItemKind::dateSeparator:
      if (item.separatorTime) content = Gtk::make_managed<ChatDateSeparator>(*item.separatorTime, l10n_, theme_);
      break;
    case TimelineItemKind::headTruncatedBanner:
      content = Gtk::make_managed<HeadTruncatedBanner>([this] { model_.following().loadEarlier(); }, l10n_, theme_);
      break;
    case TimelineItemKind::loadingEarlierBanner:
      content = Gtk::make_managed<LoadingEarlierBanner>(l10n_, theme_);
      break;
    case TimelineItemKind::outbox:
      content = outboxItemView(item);
      break;
    case TimelineItemKind::liveText:
      // Text still arriving is wrapped as a reply block in a turn of its own, so it is shown by
      // the same section view as a finished reply. The item's key goes into the block.
      if (item.liveText) content = liveTurnView(liveReplyTurn(liveTextReplyBlock(item.key, item.liveText->text)));
      break;
    case TimelineItemKind::liveQuestion:
      if (item.liveQuestion) content = liveTurnView(liveReplyTurn(item.liveQuestion));
      break;
    case TimelineItemKind::presenceRow:
      content = Gtk::make_managed<AgentPresenceRow>(state.presence, state.brand, theme_, l10n_);
      break;
    case TimelineItemKind::compactingIndicator:
      // The indicator reads the compaction's details, so without one the row stays empty.
      if (state.compaction) {
        content = Gtk::make_managed<CompactingIndicator>(*state.compaction, model_.session().agent == AgentKind::claude,
                                                         model_.compactionLastSeen(), theme_(), l10n_);
      }
      break;
  }
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  row->set_hexpand(true);
  if (content) {
    // Turn, segment and outbox items keep the gaps they set themselves.
    if (item.kind != TimelineItemKind::turn && item.kind != TimelineItemKind::promptSegment &&
        item.kind != TimelineItemKind::outbox) {
      content->set_margin_top(static_cast<int>(top));
      content->set_margin_bottom(static_cast<int>(bottom));
    }
    content->set_margin_start(16);
    content->set_margin_end(16);
    row->pack_start(*content, Gtk::PACK_SHRINK);
  } else {
    // A width of -1 leaves the natural width in force, and a height of 0 sets no minimum.
    row->set_size_request(-1, 0);
  }
  setAccessibleId(*row, item.key);
  // The row and its item only: the item shows its own parts, and what it
  // hid stays hidden.
  if (content) content->show();
  row->show();
  return row;
}

// Refreshes a row from build in place and returns true, or returns false with the row left as it
// was. The content is the row's first child, and an empty row has none, so it cannot be updated.
// The index must lie within the current items. Kinds not handled below, such as separators,
// banners and live text, end in false.
bool TimelineRows::update(Gtk::Widget* built, int index) {
  auto* row = dynamic_cast<Gtk::Container*>(built);
  if (row == nullptr) return false;
  const auto children = row->get_children();
  if (children.empty()) return false;
  const auto& state = *model_.state();
  const auto& items = *state.items;
  const auto& item = items.items[static_cast<std::size_t>(index)];
  const auto catalogue = l10n_.l10n();
  // The key must match as well as the kind: after items shift, the same index can name another
  // turn, and this view must not be fed that turn's data.
  if (auto* turnView = dynamic_cast<TurnItem*>(children.front());
      turnView && item.kind == TimelineItemKind::turn && turnView->key() == item.key) {
    const auto& turn = items.turns[*item.turnIndex];
    turnView->update(turn, item.newest, model_.turnFacts(turn, item.newest), model_.itemContext(),
                     workSummaryTextsOf(*catalogue));
    return true;
  }
  if (auto* segmentView = dynamic_cast<PromptSegmentItem*>(children.front());
      segmentView && item.kind == TimelineItemKind::promptSegment && segmentView->key() == item.key) {
    segmentView->update(segmentItemInputs(item), workSummaryTextsOf(*catalogue));
    return true;
  }
  if (item.kind == TimelineItemKind::outbox && item.outboxAttemptId) {
    auto* outboxView = findOutboxItem(children.front());
    const auto found = state.outboxShown.find(*item.outboxAttemptId);
    // The view must already show this very attempt. An attempt that has left the shown set, or a
    // row built for another one, is refused.
    if (!outboxView || found == state.outboxShown.end() || outboxView->attempt().id != found->first) return false;
    outboxView->setAttempt(found->second);
    return true;
  }
  return false;
}

// Passes new presence and brand to the existing row without rebuilding it. Nothing happens when
// the state has no presence item or the list has no built row for it; a later build reads the same
// state anyway.
void TimelineRows::updatePresenceRow(VirtualList& list) {
  const auto& state = *model_.state();
  const auto index = state.items->indexOf(kAgentPresenceRowKey);
  if (!index) return;
  auto* row = dynamic_cast<Gtk::Container*>(list.builtRow(static_cast<int>(*index)));
  if (!row) return;
  for (auto* child : row->get_children()) {
    if (auto* presenceRow = dynamic_cast<AgentPresenceRow*>(child)) presenceRow->setInputs(state.presence, state.brand);
  }
}

// Gathers what a prompt segment's view needs, for build and update alike, so that both give it the
// same inputs. The segment must hold at least one turn, as the shared facts are taken from its
// first.
PromptSegmentItemInputs TimelineRows::segmentItemInputs(const TimelineItem& item) {
  const auto& segment = model_.state()->items->segments[*item.segmentIndex];
  PromptSegmentItemInputs inputs;
  inputs.segment = segment;
  inputs.isLast = item.newest;
  // The facts are shared by the whole segment, so they are asked for as those of a turn that is
  // not the newest, and the pointer to the first turn is cleared. Whether the segment is the last
  // one travels in isLast.
  inputs.shared = model_.turnFacts(segment.turns.front(), false);
  inputs.shared.turn = nullptr;
  inputs.context = model_.itemContext();
  inputs.scrollHintsLeft = model_.state()->scrollHintsLeft;
  // The key is copied because the item belongs to a state that may have been replaced by the time
  // the reader expands the segment.
  inputs.onExpandedChanged = [this, key = item.key](bool expanded) { model_.setSegmentExpanded(key, expanded); };
  // Shown and scrolled by the reader alike: either uses the hint up.
  inputs.onHintUsed = [model = model_.weakRef()] {
    if (model) model->following().consumeBubbleScrollHint();
  };
  // The segment is captured by value, so the reply opens with the segment as it was when these
  // inputs were made.
  inputs.onOpenReply = [open = openReply_, segment, isLast = item.newest] { open(segment, isLast); };
  return inputs;
}

// Gives nullptr when the item names no attempt or the attempt is no longer shown, which build
// turns into an empty row. In the bubble view the wrapper takes care of the spacing; otherwise the
// bubble carries 4 px above and below.
Gtk::Widget* TimelineRows::outboxItemView(const TimelineItem& item) {
  const auto& shown = model_.state()->outboxShown;
  const auto found = item.outboxAttemptId ? shown.find(*item.outboxAttemptId) : shown.end();
  if (found == shown.end()) return nullptr;
  auto* bubble = Gtk::make_managed<OutboxItem>(container_, model_.sessionKey(), model_.hostId(), found->second,
                                               std::nullopt, theme_, l10n_);
  if (model_.state()->bubbleView) return Gtk::make_managed<BubbleSegmentSpacing>(*bubble);
  bubble->set_margin_top(static_cast<int>(kItemPadding));
  bubble->set_margin_bottom(static_cast<int>(kItemPadding));
  return bubble;
}

// Shows an attempt handed in directly, not looked up in the shown set, with the connecting text
// where outboxItemView passes none. It does not pass through build, so it sets the 16 px side
// margins itself.
Gtk::Widget* TimelineRows::reachingBubble(const SendAttempt& attempt) {
  auto* bubble = Gtk::make_managed<OutboxItem>(container_, model_.sessionKey(), model_.hostId(), attempt,
                                               std::string(l10n_.l10n()->chatConnectingAi()), theme_, l10n_);
  bubble->set_margin_start(16);
  bubble->set_margin_end(16);
  if (model_.state()->bubbleView) return Gtk::make_managed<BubbleSegmentSpacing>(*bubble);
  bubble->set_margin_top(static_cast<int>(kItemPadding));
  bubble->set_margin_bottom(static_cast<int>(kItemPadding));
  return bubble;
}

// Takes the turn by value and moves it into the section's inputs, so the caller need not keep it.
Gtk::Widget* TimelineRows::liveTurnView(ChatTurn turn) {
  auto* section = Gtk::make_managed<TurnSection>(container_, model_.liveTurnInputs(std::move(turn)), theme_, l10n_);
  section->set_margin_top(static_cast<int>(kItemPadding));
  section->set_margin_bottom(static_cast<int>(kItemPadding));
  return section;
}

}  // namespace vessa::ui
