/*
 * Checks how the agent chips are built from their inputs, how the scroll offset for a chip is
 * found, and how the model ties both to hints, arrow keys and centring. A new selection queues a
 * step for after the frame, which centres the chip and may show a hint; a timer takes the hint
 * away again. The fixture holds those steps until endFrame and moves a virtual clock with advance,
 * so a test decides when either happens.
 */
#include "state/launcher/session_kind_chips_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

std::shared_ptr<const AppLocalizations> english() { return lookupAppLocalizations(AppLocale{"en"}); }

std::vector<std::string> labelsOf(const std::vector<SessionKindChip>& chips) {
  std::vector<std::string> labels;
  for (const auto& chip : chips) labels.push_back(chip.label);
  return labels;
}

TEST(SessionKindChips, list_every_agent_once_recent_first) {
  using K = NewSessionKind;
  struct Case {
    const char* name;
    std::vector<K> recent;
    std::vector<std::string> labels;
  };
  // Recent kinds lead in the order given and the rest follow in the default order without repeats.
  // With zai and grok recent, Claude, Codex, DeepSeek, Antigravity and Pi close up behind them.
  const Case cases[] = {
      {"nothing used yet", {}, {"Claude", "Codex", "DeepSeek", "Grok", "Antigravity", "Pi", "Z.ai"}},
      {"zai then grok", {K::zai, K::grok}, {"Z.ai", "Grok", "Claude", "Codex", "DeepSeek", "Antigravity", "Pi"}},
      {"terminal and custom add no chip",
       {K::terminal, K::zai, K::custom, K::grok},
       {"Z.ai", "Grok", "Claude", "Codex", "DeepSeek", "Antigravity", "Pi"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chips = sessionKindChips(*english(), {.selected = K::claude, .recentKinds = c.recent});
    EXPECT_EQ(labelsOf(chips), c.labels);
  }
}

TEST(SessionKindChips, name_the_profile_and_the_flavour_and_take_carets_only_where_there_are_choices) {
  const SessionKindChipsInputs inputs{.selected = NewSessionKind::claude,
                                      .claudeProfileLabel = "Work",
                                      .codexProfileLabel = "Team",
                                      .piFlavor = PiFlavor::omp};
  struct Expected {
    NewSessionKind kind;
    std::string label;
    std::string key;
    SessionKindChipMark mark;
    bool trailing;
  };
  // Without recent kinds the chips come in the default order, so the table can be compared index
  // by index. The profile or flavour is joined to the name with a middle dot, and the chips that
  // can carry one are those that take a caret.
  const Expected expected[] = {
      {NewSessionKind::claude, "Claude · Work", "new-session-type-claude", SessionKindChipMark::agent, true},
      {NewSessionKind::codex, "Codex · Team", "new-session-type-codex", SessionKindChipMark::agent, true},
      {NewSessionKind::deepseek, "DeepSeek", "new-session-type-deepseek", SessionKindChipMark::deepseek, false},
      {NewSessionKind::grok, "Grok", "new-session-type-grok", SessionKindChipMark::agent, false},
      {NewSessionKind::antigravity, "Antigravity", "new-session-type-antigravity", SessionKindChipMark::agent, false},
      {NewSessionKind::pi, "Pi · OMP", "new-session-type-pi", SessionKindChipMark::agent, true},
      {NewSessionKind::zai, "Z.ai", "new-session-type-zai", SessionKindChipMark::zai, false},
  };
  const auto chips = sessionKindChips(*english(), inputs);
  // Has to be fatal, since the loop reads the table by the index of a chip.
  ASSERT_EQ(chips.size(), std::size(expected));
  for (std::size_t i = 0; i < chips.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(chips[i].kind, expected[i].kind);
    EXPECT_EQ(chips[i].label, expected[i].label);
    EXPECT_EQ(chips[i].key, expected[i].key);
    EXPECT_EQ(chips[i].mark, expected[i].mark);
    EXPECT_EQ(chips[i].takesTrailing, expected[i].trailing);
    EXPECT_FALSE(chips[i].hint) << "no hint without a change of selection";
  }
  EXPECT_EQ(chips[5].piFlavor, PiFlavor::omp) << "the Pi chip shows the OMP mark";
  const auto plain = sessionKindChips(*english(), {.claudeProfileLabel = ""});
  EXPECT_EQ(plain.front().label, "Claude") << "an empty label is the default profile";
}

TEST(SessionKindChips, centre_the_chip_within_the_scroll_range_and_skip_moves_under_half_a_pixel) {
  struct Case {
    const char* name;
    double chipStart, chipWidth, viewport, maxOffset, current;
    std::optional<double> expected;
  };
  // The target is chipStart + chipWidth / 2 - viewport / 2, held within the scroll range: 500 + 50
  // - 150 = 400, while 20 + 50 - 150 = -80 becomes 0 and 1000 + 50 - 150 = 900 becomes 800.
  // Nothing is returned when the current offset is less than 0.5 away: 400.4 stays, 399.5 is
  // exactly 0.5 away and moves.
  const Case cases[] = {
      {"middle of a long row", 500, 100, 300, 800, 0, 400},
      {"near the start stays at the start", 20, 100, 300, 800, 120, 0},
      {"near the end stops at the end", 1000, 100, 300, 800, 0, 800},
      {"a row that fits does not move", 100, 100, 600, 0, 0, std::nullopt},
      {"already there within half a pixel", 500, 100, 300, 800, 400.4, std::nullopt},
      {"half a pixel away moves", 500, 100, 300, 800, 399.5, 400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centredChipOffset(c.chipStart, c.chipWidth, c.viewport, 0, c.maxOffset, c.current), c.expected)
        << c.name;
  }
}

// The model with frames the test ends by hand and the loop's virtual clock
// for the hint's timer.
class SessionKindChipsModelTest : public test::LoopTest {
 protected:
  // Builds a new model in place of the one before. The hooks record into the fixture where a view
  // would act, and the kind passed in is the opening selection, which does not count as a change.
  void make(NewSessionKind selected) {
    SessionKindChipsModel::Hooks hooks;
    hooks.afterFrame = [this](std::function<void()> step) { frameSteps_.push_back(std::move(step)); };
    hooks.changed = [this] { ++changes_; };
    hooks.centre = [this] { ++centrings_; };
    hooks.showHint = [this](NewSessionKind kind) { hints_.push_back(kind); };
    model_ = std::make_unique<SessionKindChipsModel>(english(), SessionKindChipsInputs{.selected = selected},
                                                     std::move(hooks));
  }
  // Hands the current inputs back with one field changed, so whatever the model does next is due
  // to the selection alone.
  void select(NewSessionKind kind) {
    auto inputs = model_->inputs();
    inputs.selected = kind;
    model_->setInputs(inputs);
  }
  // Takes the queue out before running it: a step that queues another neither disturbs this loop
  // nor gets it run in the same frame. The clear gives the moved-from vector a known state.
  void endFrame() {
    auto steps = std::move(frameSteps_);
    frameSteps_.clear();
    for (auto& step : steps) step();
  }
  // No value stands both for a chip without a hint and for a kind that has no chip.
  std::optional<std::string> hintOn(NewSessionKind kind) const {
    for (const auto& chip : model_->chips()) {
      if (chip.kind == kind) return chip.hint;
    }
    return std::nullopt;
  }

  std::unique_ptr<SessionKindChipsModel> model_;
  std::vector<std::function<void()>> frameSteps_;
  std::vector<NewSessionKind> hints_;
  int changes_ = 0;
  int centrings_ = 0;
};

TEST_F(SessionKindChipsModelTest, a_chosen_zai_explains_itself_for_three_seconds) {
  make(NewSessionKind::claude);
  select(NewSessionKind::zai);
  EXPECT_EQ(hintOn(NewSessionKind::zai), "Z.ai in Claude Code");
  EXPECT_TRUE(hints_.empty()) << "shown only after the frame";
  endFrame();
  EXPECT_EQ(hints_, std::vector<NewSessionKind>{NewSessionKind::zai});
  EXPECT_EQ(centrings_, 1);
  // Read after the selection has reported its own changes, so one more means the end of the hint.
  // No virtual time has passed since the selection, and 2900 + 100 ms make up the three seconds.
  const int before = changes_;
  advance(milliseconds(2900));
  EXPECT_EQ(hintOn(NewSessionKind::zai), "Z.ai in Claude Code");
  advance(milliseconds(100));
  EXPECT_EQ(hintOn(NewSessionKind::zai), std::nullopt);
  EXPECT_EQ(changes_, before + 1) << "the view drops the tooltip";
}

TEST_F(SessionKindChipsModelTest, a_quick_change_or_an_opening_selection_shows_no_hint) {
  struct Case {
    const char* name;
    NewSessionKind opened;
    std::vector<NewSessionKind> chosen;
    bool frameBetween;
    std::vector<NewSessionKind> shown;
  };
  using K = NewSessionKind;
  // What counts is the selection standing when the frame ends. With a frame in between, zai's hint
  // is shown before grok ends it; without one, grok has already replaced zai and nothing is shown.
  const Case cases[] = {
      {"grok within the three seconds, frame drawn", K::claude, {K::zai, K::grok}, true, {K::zai}},
      {"grok before the frame", K::claude, {K::zai, K::grok}, false, {}},
      {"deepseek then zai before the frame", K::claude, {K::deepseek, K::zai}, false, {K::zai}},
      {"opened with deepseek", K::deepseek, {}, true, {}},
      {"opened with zai", K::zai, {}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hints_.clear();
    // The queue belongs to the fixture and not to the model, so steps left over from the previous
    // case would run in this one's frame.
    frameSteps_.clear();
    make(c.opened);
    for (const auto kind : c.chosen) {
      select(kind);
      if (c.frameBetween) endFrame();
    }
    endFrame();
    EXPECT_EQ(hints_, c.shown);
    if (!c.chosen.empty() && c.chosen.back() == K::grok) {
      EXPECT_EQ(hintOn(K::zai), std::nullopt) << "removed at once";
      EXPECT_EQ(model_->hintKind(), std::nullopt);
    }
    if (c.chosen.empty()) EXPECT_EQ(model_->hintKind(), std::nullopt);
    // Lets a hint that is still up, as after deepseek then zai, run out its three seconds before
    // the next case replaces the model.
    advance(seconds(4));
  }
}

TEST_F(SessionKindChipsModelTest, arrows_select_the_neighbouring_chip_and_stop_at_the_ends) {
  make(NewSessionKind::codex);
  // Serves as the fixed order for the checks below: select changes the selection but not the
  // recent kinds, so the chips keep their places.
  const auto shown = model_->chips();
  ASSERT_GE(shown.size(), 3u);
  ASSERT_EQ(shown[1].kind, NewSessionKind::codex);
  EXPECT_EQ(model_->neighbour(-1), shown[0].kind);
  EXPECT_EQ(model_->neighbour(1), shown[2].kind);
  select(shown.front().kind);
  EXPECT_EQ(model_->neighbour(-1), std::nullopt) << "nothing before the first chip";
  select(shown.back().kind);
  EXPECT_EQ(model_->neighbour(1), std::nullopt) << "nothing after the last chip";
  EXPECT_EQ(model_->neighbour(-1), shown[shown.size() - 2].kind);
}

TEST_F(SessionKindChipsModelTest, taps_report_other_chips_and_centring_runs_once_per_frame_and_new_width) {
  make(NewSessionKind::codex);
  EXPECT_EQ(model_->tap(NewSessionKind::codex), std::nullopt) << "the selected chip calls nothing";
  EXPECT_EQ(model_->tap(NewSessionKind::pi), NewSessionKind::pi);

  model_->laidOut(400);
  model_->laidOut(400);
  // The first width has queued a centring and the same width again added nothing; the new
  // selection must join the step already waiting.
  select(NewSessionKind::grok);
  EXPECT_EQ(frameSteps_.size(), 1u) << "one centring however many reasons";
  endFrame();
  EXPECT_EQ(centrings_, 1);
  model_->laidOut(400);
  EXPECT_TRUE(frameSteps_.empty()) << "the same width does not re-centre";
  auto inputs = model_->inputs();
  // Gives a chip a longer label while the selection and the row's width stay as they were.
  inputs.claudeProfileLabel = "Work";
  model_->setInputs(inputs);
  EXPECT_TRUE(frameSteps_.empty()) << "a relabel does not re-centre";
  model_->laidOut(520);
  endFrame();
  EXPECT_EQ(centrings_, 2);

  select(NewSessionKind::zai);
  // The step queued by the selection now runs after its model is gone and must not touch it. The
  // four seconds then do the same for the three-second hint timer.
  model_.reset();
  endFrame();
  advance(seconds(4));
  EXPECT_EQ(centrings_, 2) << "a gone row does nothing after its frame";
  EXPECT_TRUE(hints_.empty());
}

}  // namespace
}  // namespace vessa
