#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <unordered_map>
#include <memory>
#include <vector>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/timeline/turn_section_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class WorkHeader;

// Builds the view of one block of a turn; null for a kind it does not show.
using TurnBlockBuilder = std::function<Gtk::Widget*(const ChatBlockPtr& block, const BlockViewOptions& options)>;

// A turn's work column standing as one row: it folds long runs of tool
// calls with a run state of its own, kept for the column's life, and
// unfolds a run when its card is tapped.
class WorkRunsColumn : public Gtk::Box {
 public:
  WorkRunsColumn(WorkRunsColumnPlan plan, TurnBlockBuilder buildBlock, std::function<AppTheme()> theme,
                 L10nContext l10n);
  ~WorkRunsColumn() override;

  const std::vector<TurnRow>& rows() const { return rows_; }
  // The view of each row, in order.
  const std::vector<Gtk::Widget*>& rowViews() const { return views_; }
  const TurnWorkRunState& runState() const { return state_; }

 private:
  void rebuild();
  void unfold(std::size_t index);

  WorkRunsColumnPlan plan_;
  TurnBlockBuilder buildBlock_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  TurnWorkRunState state_;
  std::vector<TurnRow> rows_;
  std::vector<Gtk::Widget*> views_;
  // Views of block rows by key, kept across unfolding so the rows around a
  // run stay the same widgets (and keep their place on screen).
  std::unordered_map<TurnRowKey, Gtk::Widget*> built_;
  sigc::connection pending_;
};

// One agent turn as a full-width column: its prompts, its work (folded
// runs, the work header, the footer notice) and its replies, ending with
// the conclusion bar. An empty turn takes no room.
class TurnSection : public Gtk::Box {
 public:
  TurnSection(ProviderContainer& container, TurnSectionInputs inputs, std::function<AppTheme()> theme,
              L10nContext l10n = {});
  ~TurnSection() override;

  // The turn grew or changed: its rows are built again in place, for a
  // list that keeps this row (it holds the focus) rather than building anew.
  void setInputs(TurnSectionInputs inputs);

  const TurnSectionPlan& plan() const { return plan_; }
  // The view of each row of the plan, in order.
  const std::vector<Gtk::Widget*>& rowViews() const { return views_; }
  WorkRunsColumn* workRunsColumn() const { return column_; }
  WorkHeader* workHeader() const { return header_; }

  // The view of one block as a turn shows it, for the section and for
  // callers that lay the rows out themselves.
  static Gtk::Widget* blockView(ProviderContainer& container, const TurnSectionInputs& inputs,
                                const ChatBlockPtr& block, const BlockViewOptions& options,
                                const std::function<AppTheme()>& theme, const L10nContext& l10n);
  // The view of one row of `plan`, for a list that lays a turn's rows out
  // itself.
  static Gtk::Widget* rowViewOf(ProviderContainer& container, const TurnSectionInputs& inputs,
                                const TurnSectionPlan& plan, const TurnRow& row,
                                const std::function<AppTheme()>& theme, const L10nContext& l10n);

 private:
  void build();
  Gtk::Widget* rowView(const TurnRow& row);

  ProviderContainer& container_;
  TurnSectionInputs inputs_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  TurnSectionPlan plan_;
  std::vector<Gtk::Widget*> views_;
  WorkRunsColumn* column_ = nullptr;
  WorkHeader* header_ = nullptr;
};

}  // namespace vessa::ui
