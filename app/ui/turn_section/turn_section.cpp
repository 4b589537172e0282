/*
 * Builds the widgets for one turn of a chat from a plan of rows. TurnSection gets its plan from
 * buildTurnRows, turns rows into widgets through rowView, and keeps plan_.rows and views_
 * parallel, index for index. WorkRunsColumn does the same for work runs and rebuilds itself when a
 * collapsed card is unfolded. Both keep the views of unchanged blocks, so a view must be taken out
 * of its box, kept or freed in a fixed order.
 */
#include "ui/turn_section/turn_section.h"

#include <unordered_set>

#include <glibmm/main.h>

#include "state/kit/overlays/snack_bars.h"
#include "state/markdown_images/web_image_loads.h"
#include "state/work_runs/work_summary_texts.h"
#include "ui/chat_bubbles/assistant_bubble.h"
#include "ui/chat_bubbles/chat_bars.h"
#include "ui/chat_bubbles/chat_tiles.h"
#include "ui/chat_bubbles/trailing_meta_layout.h"
#include "ui/chat_bubbles/user_bubble.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/work_runs/collapsed_run_card.h"
#include "ui/tool_cards/tool_card.h"
#include "ui/timeline_scroll/toggle_keeping_anchor.h"
#include "ui/work_runs/work_header.h"

namespace vessa::ui {
namespace {

// A row with nothing to show still holds its place in the column.
Gtk::Widget* emptyBox() {
  auto* box = Gtk::make_managed<Gtk::Box>();
  box->set_size_request(-1, 0);
  return box;
}

// GTK widgets start hidden, and only the outermost widget of a row passes through here.
Gtk::Widget* shown(Gtk::Widget* view) {
  view->set_hexpand(true);
  view->show();
  return view;
}

}  // namespace

WorkRunsColumn::WorkRunsColumn(WorkRunsColumnPlan plan, TurnBlockBuilder buildBlock, std::function<AppTheme()> theme,
                               L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2),
      plan_(std::move(plan)),
      buildBlock_(std::move(buildBlock)),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)) {
  set_hexpand(true);
  rebuild();
}

WorkRunsColumn::~WorkRunsColumn() {
  // The queued unfold holds a raw pointer to the column and must not run once it is gone.
  pending_.disconnect();
  // The column's own hold on its block views; the box frees them as it goes.
  for (auto& [key, view] : built_) view->unreference();
}

// Lays the rows out again from the plan and the fold state. Block views survive under their row
// key in built_, while cards for collapsed runs are made afresh each time.
void WorkRunsColumn::rebuild() {
  TurnRowKeyCounter keys;
  rows_ = buildWorkRunsRows(plan_, state_, [this] { rebuild(); }, nullptr, keys);
  std::unordered_map<TurnRowKey, Gtk::Widget*> kept;
  std::unordered_set<Gtk::Widget*> blockViews;
  for (const auto& [key, view] : built_) blockViews.insert(view);
  // A managed widget taken out of its container is the caller's to free;
  // the block views are held in `built_` until they drop out below.
  for (auto* view : views_) {
    remove(*view);
    if (!blockViews.contains(view)) delete view;
  }
  views_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const auto& row = rows_[i];
    // Requires a key of this type on each row: std::get throws on another alternative, and an
    // empty key must not be dereferenced.
    const auto& key = std::get<TurnRowKey>(*row.key);
    Gtk::Widget* view = nullptr;
    if (row.kind == TurnRowKind::collapsedRun) {
      view = Gtk::make_managed<CollapsedRunCard>(static_cast<int>(row.hiddenBlocks.size()),
                                                 [this, i] { unfold(i); }, theme_, l10n_);
    } else if (auto found = built_.find(key); found != built_.end()) {
      view = found->second;
      kept.emplace(key, view);
    } else {
      view = buildBlock_(row.block, row.view);
      if (!view) view = emptyBox();
      // Taken once, when the view is first built, to keep it alive while it is out of the box
      // during a rebuild. It is given back when the key drops out or the column is destroyed.
      view->reference();
      kept.emplace(key, view);
    }
    pack_start(*shown(view), Gtk::PACK_SHRINK);
    views_.push_back(view);
  }
  // What is left here had its key drop out of the new rows; the loop above has already taken these
  // views out of the box.
  for (auto& [key, view] : built_) {
    if (kept.contains(key)) continue;
    view->unreference();
    delete view;
  }
  built_ = std::move(kept);
}

void WorkRunsColumn::unfold(std::size_t index) {
  // The card goes away with the rebuild, so it cannot be rebuilt inside its
  // own click; the row below it keeps its place on screen instead.
  pending_.disconnect();
  // This priority comes ahead of GTK's own resizing and redrawing. Returning false makes the
  // callback run once.
  pending_ = Glib::signal_idle().connect(
      [this, index] {
        // The rows may have been rebuilt between the click and this callback, leaving fewer of
        // them.
        if (index >= rows_.size()) return false;
        // A copy, because the action can lead to a rebuild that replaces rows_ and would destroy
        // the function while it runs.
        auto tap = rows_[index].onTap;
        // The last card has no row below it, so the column is the anchor: with three rows and
        // index 2, 3 < 3 fails.
        Gtk::Widget& anchor = index + 1 < views_.size() ? *views_[index + 1] : static_cast<Gtk::Widget&>(*this);
        toggleKeepingAnchor(anchor, tap);
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

TurnSection::TurnSection(ProviderContainer& container, TurnSectionInputs inputs, std::function<AppTheme()> theme,
                         L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4),
      container_(container),
      inputs_(std::move(inputs)),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)) {
  set_hexpand(true);
  build();
}

namespace {

// A block's view shows that block as its options ask, over inputs that name
// the chat rather than the turn: with those the same, the view can stay.
bool sameBlockRow(const TurnRow& before, const TurnRow& now) {
  // Blocks compare by pointer, so a block that arrives as a new object gets a new view even if its
  // content is equal. Rows of other kinds, and rows without a block, never match.
  return before.kind == TurnRowKind::block && now.kind == TurnRowKind::block && before.block && before.block == now.block &&
         before.key == now.key && before.view == now.view;
}

std::string sessionIdentity(const std::optional<AgentSessionRef>& session) {
  // Two missing sessions compare equal, as both give an empty string; index key "a" with path "b"
  // gives "a|b".
  return session ? session->indexKey() + "|" + session->filePath : std::string();
}

// Lists the inputs that force new views when they change. Links and callbacks are not compared, so
// a view that stays goes on with those it was built with.
bool sameChatInputs(const TurnSectionInputs& before, const TurnSectionInputs& now) {
  return before.hostId == now.hostId && before.cacheKey == now.cacheKey && before.bubbleView == now.bubbleView &&
         before.replyHeight == now.replyHeight && before.maxReplyHeight == now.maxReplyHeight &&
         sessionIdentity(before.session) == sessionIdentity(now.session);
}

}  // namespace

void TurnSection::setInputs(TurnSectionInputs inputs) {
  // Has to be compared before the new inputs overwrite the old ones.
  const bool sameChat = sameChatInputs(inputs_, inputs);
  inputs_ = std::move(inputs);
  TurnSectionPlan before = std::move(plan_);
  std::vector<Gtk::Widget*> views = std::move(views_);
  views_.clear();
  // The column and header views are never reused, since only block rows can match; rowView sets
  // both pointers again if the new plan has such rows.
  column_ = nullptr;
  header_ = nullptr;
  // Rows of blocks that stay keep their views, and with them what the
  // reader opened in them.
  std::vector<Gtk::Widget*> kept(views.size(), nullptr);
  auto catalogue = l10n_.l10n();
  plan_ = buildTurnRows(inputs_, workSummaryTextsOf(*catalogue));
  std::vector<Gtk::Widget*> reused(plan_.rows.size(), nullptr);
  if (sameChat) {
    for (std::size_t i = 0; i < plan_.rows.size(); ++i) {
      for (std::size_t j = 0; j < before.rows.size() && j < views.size(); ++j) {
        // Takes the first old view not yet claimed, so no view serves two rows. Going from A, B, C
        // to A, C, D keeps the views of A and C, frees that of B and builds one for D.
        if (kept[j] == nullptr && sameBlockRow(before.rows[j], plan_.rows[i])) {
          kept[j] = reused[i] = views[j];
          break;
        }
      }
    }
  }
  // A managed widget taken out of its container is the caller's to free.
  for (std::size_t j = 0; j < views.size(); ++j) {
    if (kept[j] != nullptr) continue;
    remove(*views[j]);
    delete views[j];
  }
  for (std::size_t i = 0; i < plan_.rows.size(); ++i) {
    auto* view = reused[i];
    if (!view) {
      view = rowView(plan_.rows[i]);
      if (!view) view = emptyBox();
      pack_start(*shown(view), Gtk::PACK_SHRINK);
    }
    // New views are packed at the end and then moved into place. Going from A, B to A, X, B, X is
    // packed third and moved to index 1, which pushes B to index 2.
    reorder_child(*view, static_cast<int>(i));
    views_.push_back(view);
  }
  // An empty turn asks for no height; -1 hands the height back to the children, which also undoes
  // an earlier 0.
  set_size_request(-1, plan_.rows.empty() ? 0 : -1);
}

void TurnSection::build() {
  auto catalogue = l10n_.l10n();
  plan_ = buildTurnRows(inputs_, workSummaryTextsOf(*catalogue));
  for (const auto& row : plan_.rows) {
    auto* view = rowView(row);
    // A row without a view still gets a box, because setInputs later looks up old views by row
    // index.
    if (!view) view = emptyBox();
    pack_start(*shown(view), Gtk::PACK_SHRINK);
    views_.push_back(view);
  }
  set_size_request(-1, plan_.rows.empty() ? 0 : -1);
}

TurnSection::~TurnSection() = default;

// Takes all it needs as arguments and uses no section state, so the builder stored in a
// WorkRunsColumn can call it at later rebuilds.
Gtk::Widget* TurnSection::blockView(ProviderContainer& container, const TurnSectionInputs& inputs,
                                    const ChatBlockPtr& block, const BlockViewOptions& options,
                                    const std::function<AppTheme()>& theme, const L10nContext& l10n) {
  switch (block->type()) {
    case ChatBlockType::turnBoundary:
      return emptyBox();
    case ChatBlockType::notice:
      return Gtk::make_managed<ChatNotice>(*block->as<NoticeBlock>(), options.showTimeInfo, options.sessionTotalText,
                                           false, theme(), l10n);
    case ChatBlockType::divider:
      return Gtk::make_managed<ChatDivider>(*block->as<DividerBlock>(), theme(), l10n);
    case ChatBlockType::toolCall: {
      ToolCardInputs card;
      // The switch has settled the type, so a static cast is enough; the card shares ownership of
      // the block.
      card.block = std::static_pointer_cast<const ToolCallBlock>(block);
      card.session = inputs.session;
      card.groupPosition = options.groupPosition;
      card.isLastVisible = options.isLastVisible;
      card.hostId = inputs.hostId;
      card.cacheKey = inputs.cacheKey;
      card.links = inputs.links;
      card.onUserAnswer = inputs.onUserAnswer;
      card.l10n = l10n;
      return Gtk::make_managed<ToolCard>(container, std::move(card), theme);
    }
    case ChatBlockType::thinking:
      return Gtk::make_managed<ThinkingTile>(*block->as<ThinkingBlock>(), theme(), l10n);
    case ChatBlockType::assistantText: {
      // One set of loads for the session: an image asked for once shows in
      // every reply that names its address.
      auto* bubble = Gtk::make_managed<AssistantBubble>(*block->as<AssistantTextBlock>(), !options.suppressTime,
                                                        theme, l10n, container.read(webImageLoadsProvider));
      if (auto* markdown = bubble->markdown()) markdown->setSnackBarSlot(container.read(snackBarSlotProvider).get());
      return bubble;
    }
    case ChatBlockType::userText: {
      UserBubbleInputs bubble;
      bubble.block = std::static_pointer_cast<const UserTextBlock>(block);
      bubble.hostId = inputs.hostId;
      bubble.bubbleView = inputs.bubbleView;
      bubble.bubbleHeight = inputs.replyHeight;
      bubble.heightLimit = inputs.maxReplyHeight;
      bubble.onHeightCommitted = inputs.onReplyHeightChanged;
      return Gtk::make_managed<UserBubble>(container, std::move(bubble), theme, l10n);
    }
  }
  // Reached only for a type outside the cases above; the callers put an empty box in place of
  // null.
  return nullptr;
}

// Also remembers the column and the header as they are built, so that the section can reach them
// without searching its rows.
Gtk::Widget* TurnSection::rowView(const TurnRow& row) {
  auto* view = rowViewOf(container_, inputs_, plan_, row, theme_, l10n_);
  if (row.kind == TurnRowKind::workRuns) column_ = dynamic_cast<WorkRunsColumn*>(view);
  if (row.kind == TurnRowKind::workHeader) header_ = dynamic_cast<WorkHeader*>(view);
  return view;
}

Gtk::Widget* TurnSection::rowViewOf(ProviderContainer& container, const TurnSectionInputs& inputs,
                                    const TurnSectionPlan& plan, const TurnRow& row,
                                    const std::function<AppTheme()>& theme, const L10nContext& l10n) {
  // WorkRunsColumn stores this builder and calls it on later rebuilds, so inputs, theme and texts
  // are copied; the section's own inputs may have been replaced by then. The container is held by
  // reference and must outlive the column.
  auto buildBlock = [&container, inputs, theme, l10n](const ChatBlockPtr& block, const BlockViewOptions& options) {
    return blockView(container, inputs, block, options, theme, l10n);
  };
  switch (row.kind) {
    case TurnRowKind::block:
    case TurnRowKind::workFooter:
      return buildBlock(row.block, row.view);
    case TurnRowKind::promptGap: {
      auto* gap = Gtk::make_managed<Gtk::Box>();
      gap->set_size_request(-1, 8);
      return gap;
    }
    case TurnRowKind::workRuns:
      // A row of this kind requires plan.workRuns to be set, just as the header and conclusion
      // rows below require their parts of the plan.
      return Gtk::make_managed<WorkRunsColumn>(*plan.workRuns, buildBlock, theme, l10n);
    case TurnRowKind::collapsedRun:
      return Gtk::make_managed<CollapsedRunCard>(static_cast<int>(row.hiddenBlocks.size()), row.onTap, theme, l10n);
    case TurnRowKind::workHeader:
      return Gtk::make_managed<WorkHeader>(*plan.header, theme, l10n);
    case TurnRowKind::conclusionBar:
    case TurnRowKind::mergedConclusion: {
      const auto& bar = *plan.conclusion;
      std::optional<ConclusionActionBar::EmbeddedNotice> notice;
      if (bar.notice) notice = ConclusionActionBar::EmbeddedNotice{*bar.notice, bar.noticeShowsTimeInfo, bar.noticeSessionTotal};
      auto* actions = Gtk::make_managed<ConclusionActionBar>(bar.text, bar.time, bar.blockId, std::move(notice),
                                                             bar.merged, theme(), l10n);
      // Both kinds build the same bar; a plain one stands alone, while a merged one shares its row
      // with the block's view.
      if (row.kind == TurnRowKind::conclusionBar) return actions;
      auto* body = buildBlock(row.block, row.view);
      if (!body) body = emptyBox();
      // The caller shows only the outer layout, so the two widgets inside it are shown here.
      body->show();
      actions->show();
      return Gtk::make_managed<TrailingMetaLayout>(*body, *actions);
    }
  }
  return nullptr;
}

}  // namespace vessa::ui
