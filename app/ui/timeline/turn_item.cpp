/*
 * Turns chat turns and prompt segments into turn sections, in the timeline and in overlays. A turn
 * item plans itself from shared facts, derives its section's inputs from that plan and applies the
 * plan's gaps as margins. A segment item reconciles a prompt bubble and a reply preview with its
 * latest inputs, keeping widgets that are still wanted. The reply overlay starts from the
 * timeline's work view choices, then changes its own copy and rebuilds its sections from it.
 * Containers are held by reference throughout and must outlive the widgets.
 */
#include "ui/timeline/turn_item.h"

#include <utility>

#include <glibmm/main.h>

#include "ui/kit/overlays/unified_overlay.h"
#include "ui/timeline/bubble_segment_spacing.h"
#include "ui/timeline/timeline_banners.h"
#include "ui/reply_preview/reply_preview.h"
#include "ui/turn_section/turn_section.h"
#include "ui/kit/child_release.h"

namespace vessa::ui {

TurnItem::TurnItem(ProviderContainer& container, const ChatTurn& turn, bool isLast, const TurnItemFacts& facts,
                   const TurnItemContext& context, const WorkSummaryTexts& texts, std::function<AppTheme()> theme,
                   L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  // The facts are shared, so the turn and its position go into a local copy. The plan comes before
  // the inputs because they are derived from it.
  TurnItemFacts own = facts;
  own.turn = &turn;
  own.isLast = isLast;
  plan_ = planTurnItem(own, texts);
  inputs_ = turnItemSectionInputs(turn, isLast, own, plan_, context);
  section_ = Gtk::make_managed<TurnSection>(container, inputs_, std::move(theme), std::move(l10n));
  section_->show();
  pack_start(*section_, Gtk::PACK_SHRINK);
  set_hexpand(true);
  applyGaps();
}

TurnItem::~TurnItem() = default;

void TurnItem::update(const ChatTurn& turn, bool isLast, const TurnItemFacts& facts, const TurnItemContext& context,
                      const WorkSummaryTexts& texts) {
  TurnItemFacts own = facts;
  own.turn = &turn;
  own.isLast = isLast;
  plan_ = planTurnItem(own, texts);
  inputs_ = turnItemSectionInputs(turn, isLast, own, plan_, context);
  // The section widget stays and takes the new inputs, so references from section() remain valid
  // across updates.
  section_->setInputs(inputs_);
  applyGaps();
}

void TurnItem::applyGaps() {
  // The cast drops fractions: a gap of 6.5 would give a margin of 6 pixels.
  set_margin_top(static_cast<int>(plan_.topGap));
  set_margin_bottom(static_cast<int>(plan_.bottomGap));
}

std::string promptSegmentItemKey(const PromptSegment& segment) {
  // A segment without turns gets "seg-?", as front() may not be called on an empty container.
  return "seg-" + (segment.turns.empty() ? std::string("?") : turnKey(segment.turns.front()));
}

PromptSegmentItem::PromptSegmentItem(ProviderContainer& container, PromptSegmentItemInputs inputs,
                                     const WorkSummaryTexts& texts, std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      inputs_(std::move(inputs)),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)) {
  column_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column_->show();
  auto* spacing = Gtk::make_managed<BubbleSegmentSpacing>(*column_);
  spacing->show();
  pack_start(*spacing, Gtk::PACK_SHRINK);
  set_hexpand(true);
  build(texts);
}

PromptSegmentItem::~PromptSegmentItem() = default;

void PromptSegmentItem::update(PromptSegmentItemInputs inputs, const WorkSummaryTexts& texts) {
  inputs_ = std::move(inputs);
  build(texts);
}

// Brings the column in line with `inputs_`, on construction and on each update. Prompt and preview
// are handled separately: each is created when first needed, given new inputs while it stays, and
// deleted when its content goes. A null member means the widget isn't in the column.
void PromptSegmentItem::build(const WorkSummaryTexts& texts) {
  key_ = promptSegmentItemKey(inputs_.segment);
  auto promptInputs = promptBubbleSectionInputs(inputs_.segment, inputs_.context);
  if (promptInputs && prompt_) {
    prompt_->setInputs(std::move(*promptInputs));
  } else if (promptInputs) {
    prompt_ = Gtk::make_managed<TurnSection>(container_, std::move(*promptInputs), theme_, l10n_);
    prompt_->show();
    column_->pack_start(*prompt_, Gtk::PACK_SHRINK);
    // Packing appends, so a prompt that arrives when the preview already exists would end up below
    // the reply without this move.
    column_->reorder_child(*prompt_, 0);
  } else if (prompt_) {
    // A managed widget taken out of its container is the caller's to free.
    column_->remove(*prompt_);
    // Clearing the member with the deletion lets the next build create a new prompt, and lets the
    // margin below see that there is none.
    delete std::exchange(prompt_, nullptr);
  }

  if (!inputs_.segment.hasReplyContent()) {
    if (preview_) {
      column_->remove(*preview_);
      delete std::exchange(preview_, nullptr);
    }
    return;
  }
  // Static because `overrides` may refer to it; a temporary in the conditional would make it copy
  // the whole map.
  static const WorkViewOverrides noOverrides;
  const auto& overrides = inputs_.shared.overrides ? *inputs_.shared.overrides : noOverrides;
  ReplyPreviewInputs preview;
  if (inputs_.shared.readingSnapshot != nullptr) {
    preview.items = segmentTurnItems(inputs_.segment, inputs_.isLast, overrides, *inputs_.shared.readingSnapshot,
                                     inputs_.shared, inputs_.context, texts);
  } else {
    // Without a shared snapshot nothing carries over between builds: this one ends with the block,
    // once the items are made.
    ReadingViewSnapshot unused;
    preview.items =
        segmentTurnItems(inputs_.segment, inputs_.isLast, overrides, unused, inputs_.shared, inputs_.context, texts);
  }
  preview.liveWork = hasLiveWork(inputs_.segment.allWorkBlocks(), inputs_.shared.childLookup);
  preview.height = inputs_.context.heights.reply;
  preview.maxHeight = inputs_.context.heights.max;
  preview.onHeightCommitted = inputs_.context.onReplyHeightChanged;
  preview.onOpenFull = inputs_.onOpenReply;
  preview.onOverflowChanged = inputs_.onExpandedChanged;
  // Only the last segment shows the hint, and only while uses are left. Showing it and scrolling
  // by hand both report to `onHintUsed`.
  preview.showScrollHint = inputs_.isLast && inputs_.scrollHintsLeft > 0;
  preview.onHintShown = inputs_.onHintUsed;
  preview.onUserScrolled = inputs_.onHintUsed;
  if (preview_) {
    preview_->setInputs(std::move(preview));
  } else {
    preview_ = Gtk::make_managed<ReplyPreview>(container_, std::move(preview), theme_, l10n_);
    preview_->show();
    column_->pack_start(*preview_, Gtk::PACK_SHRINK);
  }
  // Set on each build, since the prompt can come or go while the preview stays. A reply without a
  // prompt starts at the top with no gap.
  preview_->set_margin_top(prompt_ ? 16 : 0);
}

SegmentReplyContent::SegmentReplyContent(ProviderContainer& container, PromptSegment segment, bool isLast,
                                         const TurnItemFacts& shared, const TurnItemContext& context,
                                         const WorkSummaryTexts& texts, std::function<AppTheme()> theme,
                                         L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      segment_(std::move(segment)),
      isLast_(isLast),
      shared_(shared),
      context_(context),
      texts_(texts),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)) {
  static const WorkViewOverrides noOverrides;
  // Seeds the overlay's own choices from the timeline's, or from none when the shared facts carry
  // no overrides.
  overrides_ = segmentReplyOverrides(segment_, shared_.overrides ? *shared_.overrides : noOverrides);
  // The overlay's choices are its own; the timeline's stay as they were.
  context_.onSetTurnView = [this](const std::string& viewKey, const WorkViewMode& mode) {
    overrides_.insert_or_assign(viewKey, mode);
    // Rebuilding releases the sections, one of which may be making this call, so it waits for an
    // idle. Dropping the earlier connection merges quick choices: three made before the idle runs
    // give one rebuild showing them all.
    pending_.disconnect();
    pending_ = Glib::signal_idle().connect(
        [this] {
          rebuild();
          return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
  };
  rebuild();
}

// The idle callback captures `this`, so it must not outlive the widget.
SegmentReplyContent::~SegmentReplyContent() { pending_.disconnect(); }

void SegmentReplyContent::rebuild() {
  // The old sections leave the box first, and the list is emptied so that it never holds pointers
  // to released widgets.
  for (auto* section : sections_) releaseChild(*this, *section);
  sections_.clear();
  for (auto& item : segmentTurnItems(segment_, isLast_, overrides_, snapshot_, shared_, context_, texts_)) {
    auto* section = Gtk::make_managed<TurnSection>(container_, std::move(item.inputs), theme_, l10n_);
    section->set_margin_top(static_cast<int>(item.plan.topGap));
    section->set_margin_bottom(static_cast<int>(item.plan.bottomGap));
    section->show();
    pack_start(*section, Gtk::PACK_SHRINK);
    sections_.push_back(section);
  }
}

// The segment, facts and texts are taken by value because a coroutine's frame keeps its own copies
// across suspension. The overlay and container are references and must last until the overlay
// closes.
Task<void> showSegmentReply(UnifiedOverlay& overlay, ProviderContainer& container, PromptSegment segment, bool isLast,
                            TurnItemFacts shared, TurnItemContext context, WorkSummaryTexts texts,
                            std::function<AppTheme()> theme, L10nContext l10n) {
  OverlayOptions options;
  options.title = std::string(l10n.l10n()->chatReply());
  options.content = Gtk::make_managed<SegmentReplyContent>(container, std::move(segment), isLast, shared, context,
                                                           texts, std::move(theme), l10n);
  options.content->show();
  options.fillHeight = true;
  options.titleScrolls = true;
  co_await overlay.show(std::move(options));
}

Task<void> showToolVisibility(UnifiedOverlay& overlay, ProviderContainer& container,
                              std::vector<WorkSummaryCategory> categories, std::function<AppTheme()> theme,
                              L10nContext l10n) {
  OverlayOptions options;
  options.title = std::string(l10n.l10n()->chatToolVisibility());
  std::vector<ToolVisibilityCategory> rows;
  rows.reserve(categories.size());
  // The categories were passed by value, so their strings can be moved out.
  for (auto& category : categories) rows.push_back({std::move(category.id), std::move(category.label)});
  options.content = Gtk::make_managed<ToolVisibilitySetting>(container, std::move(rows), l10n, std::move(theme));
  options.content->show();
  co_await overlay.show(std::move(options));
}

}  // namespace vessa::ui
