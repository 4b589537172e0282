#pragma once

#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/timeline/turn_item_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class ReplyPreview;
class TurnSection;
class UnifiedOverlay;

// One turn of the detailed timeline: its turn section with a small gap,
// keyed by the turn key.
class TurnItem : public Gtk::Box {
 public:
  TurnItem(ProviderContainer& container, const ChatTurn& turn, bool isLast, const TurnItemFacts& facts,
           const TurnItemContext& context, const WorkSummaryTexts& texts, std::function<AppTheme()> theme,
           L10nContext l10n = {});
  ~TurnItem() override;

  // The turn grew or its view changed: the section is built again in place.
  void update(const ChatTurn& turn, bool isLast, const TurnItemFacts& facts, const TurnItemContext& context,
              const WorkSummaryTexts& texts);

  const std::string& key() const { return plan_.key; }
  const TurnItemPlan& plan() const { return plan_; }
  const TurnSectionInputs& inputs() const { return inputs_; }
  TurnSection& section() const { return *section_; }

 private:
  void applyGaps();

  TurnItemPlan plan_;
  TurnSectionInputs inputs_;
  TurnSection* section_ = nullptr;
};

// What the timeline gives a prompt segment item besides the shared facts.
struct PromptSegmentItemInputs {
  PromptSegment segment;
  bool isLast = false;
  TurnItemFacts shared;
  TurnItemContext context;
  std::int64_t scrollHintsLeft = 0;
  // Counts one use of the scroll hint.
  std::function<void()> onHintUsed;
  // The reply outgrew its window or fits again; keyed by the first turn.
  std::function<void(bool expanded)> onExpandedChanged;
  std::function<void()> onOpenReply;
};

// "seg-" and the first turn's key.
std::string promptSegmentItemKey(const PromptSegment& segment);

// One prompt of the bubble view: the prompt bubble, then the preview of the
// reply when there is one, inside the segment spacing.
class PromptSegmentItem : public Gtk::Box {
 public:
  PromptSegmentItem(ProviderContainer& container, PromptSegmentItemInputs inputs, const WorkSummaryTexts& texts,
                    std::function<AppTheme()> theme, L10nContext l10n = {});
  ~PromptSegmentItem() override;

  void update(PromptSegmentItemInputs inputs, const WorkSummaryTexts& texts);

  const std::string& key() const { return key_; }
  TurnSection* promptSection() const { return prompt_; }
  ReplyPreview* replyPreview() const { return preview_; }

 private:
  void build(const WorkSummaryTexts& texts);

  ProviderContainer& container_;
  PromptSegmentItemInputs inputs_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::string key_;
  Gtk::Box* column_ = nullptr;
  TurnSection* prompt_ = nullptr;
  ReplyPreview* preview_ = nullptr;
};

// The whole reply of a segment in an overlay titled "Reply". Work view
// choices made there stay there: they start from the timeline's and are
// lost on close. Completes when the overlay closes.
Task<void> showSegmentReply(UnifiedOverlay& overlay, ProviderContainer& container, PromptSegment segment, bool isLast,
                            TurnItemFacts shared, TurnItemContext context, WorkSummaryTexts texts,
                            std::function<AppTheme()> theme, L10nContext l10n = {});

// The reply overlay's content, for the overlay and its tests.
class SegmentReplyContent : public Gtk::Box {
 public:
  SegmentReplyContent(ProviderContainer& container, PromptSegment segment, bool isLast, const TurnItemFacts& shared,
                      const TurnItemContext& context, const WorkSummaryTexts& texts, std::function<AppTheme()> theme,
                      L10nContext l10n = {});
  ~SegmentReplyContent() override;

  const WorkViewOverrides& overrides() const { return overrides_; }
  const std::vector<TurnSection*>& sections() const { return sections_; }

 private:
  void rebuild();

  ProviderContainer& container_;
  PromptSegment segment_;
  bool isLast_;
  TurnItemFacts shared_;
  TurnItemContext context_;
  WorkSummaryTexts texts_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  WorkViewOverrides overrides_;
  ReadingViewSnapshot snapshot_;
  std::vector<TurnSection*> sections_;
  sigc::connection pending_;
};

// The tool visibility setting of the categories in an overlay titled "Tool
// visibility"; completes when it closes.
Task<void> showToolVisibility(UnifiedOverlay& overlay, ProviderContainer& container,
                              std::vector<WorkSummaryCategory> categories, std::function<AppTheme()> theme,
                              L10nContext l10n = {});

}  // namespace vessa::ui
