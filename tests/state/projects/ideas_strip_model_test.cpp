/*
 * Runs IdeasStripModel over the real store and database and checks the layout it builds: pinned
 * cards, other cards and a summary row. Ideas enter through save, as typed here, or through
 * arrive, as merged from another device. Changes reach the model later than the call that made
 * them, so tests wait with layoutOnce until layout() shows the expected state. Questions the model
 * asks go to ScriptedAnswers, and chosen ideas are collected in used_. The collapsed state is a
 * stored device preference and must outlive both the model and its container.
 */
#include "state/projects/ideas_strip_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "database/projects/idea_queries.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/overlay_context.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/projects/ideas_store.h"
#include "state/settings/device_preferences.h"
#include "support/english_texts.h"
#include "projects_fixture.h"

namespace vessa {
namespace {

// Answers each question with the next scripted choice and keeps the questions.
class ScriptedAnswers final : public OverlayContext {
 public:
  // Matched to questions by position. A question beyond the end of the list gets nullopt, the same
  // as one closed without a choice.
  std::vector<std::optional<std::string>> answers;
  std::vector<OverlayRequest> asked;
  bool mounted() const override { return true; }
  Task<OverlayResult> showOverlay(OverlayRequest request) override {
    // The request is stored before the answer is looked up, so the size is already 1 for the first
    // question, which takes answers[0].
    asked.push_back(std::move(request));
    std::optional<std::string> answer;
    if (asked.size() <= answers.size()) answer = answers[asked.size() - 1];
    co_return OverlayResult{answer, false};
  }
};

std::vector<std::string> idsOf(const std::vector<IdeaCard>& cards) {
  std::vector<std::string> ids;
  for (const auto& card : cards) ids.push_back(card.idea.id);
  return ids;
}

// The strip of one project of this computer over the real store and
// database, signed out; ideas from other devices arrive as the downlink
// merges them.
class IdeasStripModelTest : public test::ProjectsTest<> {
 protected:
  void SetUp() override {
    ProjectsTest::SetUp();
    project_ = store("app", "local", "/work/app").id;
    // Hosts and preferences are watched before the model starts, as it draws on both.
    watched(hostsProvider);
    watched(devicePreferencesProvider);
    start();
  }
  void TearDown() override {
    // The model was built over the container, so it goes before the base class takes that down.
    model_.reset();
    ProjectsTest::TearDown();
  }
  void start() {
    // The callback stands for the place an idea is used in and records the ids the model lets
    // through.
    model_ = std::make_unique<IdeasStripModel>(*container_, test::english, project_,
                                               [this](const IdeaRow& idea) { used_.push_back(idea.id); });
  }
  IdeasStore& ideas() { return *container_->read(ideasStoreProvider); }
  IdeaRow save(const std::string& text) { return run(ideas().save(text, "local", project_)); }
  // An idea another device saved, opened with its key or, without content,
  // still sealed.
  void arrive(const std::string& id, std::optional<IdeaContent> content, Instant at,
              const std::string& keyMachine = "build-box") {
    RemoteIdea remote;
    remote.userId = "local";
    remote.id = id;
    remote.projectId = project_;
    remote.keyMachineId = keyMachine;
    remote.contentSealed = R"({"n":"bm9uY2U=","c":"Ym94"})";
    remote.sealedKeyVersion = 1;
    // With nullopt the idea stays sealed and its card is locked; with content it reads like an
    // idea opened by its key.
    remote.opened = std::move(content);
    remote.createdAt = remote.updatedAt = at;
    remote.version = 1;
    ASSERT_TRUE(run(database().applyRemoteIdea(remote)));
  }
  // The returned reference belongs to the model, so it must not be used after model_ is reset.
  const IdeasStripLayout& layoutOnce(const std::function<bool(const IdeasStripLayout&)>& ready) {
    EXPECT_TRUE(runUntil([&] { return ready(model_->layout()); }));
    return model_->layout();
  }
  // The summary is absent while there are no ideas, so it is tested before its count is read. For
  // the same reason this cannot wait for zero.
  const IdeasStripLayout& layoutWith(std::size_t ideas) {
    return layoutOnce([&](const IdeasStripLayout& layout) {
      return layout.summary && layout.summary->ideas == static_cast<int>(ideas);
    });
  }
  std::shared_ptr<const SnackBarData> bar() { return container_->read(snackBarSlotProvider)->current(); }

  std::string project_;
  std::unique_ptr<IdeasStripModel> model_;
  std::vector<std::string> used_;
};

TEST_F(IdeasStripModelTest, the_ten_latest_pins_count_and_sit_by_their_last_edit_above_the_summary) {
  EXPECT_EQ(model_->layout().summary, std::nullopt) << "no ideas: the strip takes no space";
  const Instant start = clock().now();
  // Twelve pinned on other devices, the first pinned last; edited in the
  // opposite order.
  for (int i = 0; i < 12; ++i) {
    // Pin times run backwards from minute 100 for p10 to minute 89 for p21, edit times forwards
    // from minute 0 to minute 11. The ten latest pins are thus p10 to p19, down to minute 91, and
    // p20 and p21 miss the cut.
    IdeaContent content{std::nullopt, "pinned " + std::to_string(i), "idea", start + minutes(100 - i)};
    arrive("p" + std::to_string(10 + i), content, start + minutes(i));
  }
  // Moves past the last arrival at minute 11, so the idea saved here is the newest of the unpinned
  // ones.
  advance(minutes(20));
  const IdeaRow plain = save("not pinned");
  const auto& layout = layoutWith(13);
  EXPECT_EQ(idsOf(layout.pinned), (std::vector<std::string>{"p10", "p11", "p12", "p13", "p14", "p15", "p16", "p17",
                                                            "p18", "p19"}))
      << "the two pinned first drop out; the latest edit is at the bottom";
  EXPECT_EQ(idsOf(layout.others), (std::vector<std::string>{"p20", "p21", plain.id})) << "oldest created first";
  for (const auto& card : layout.others) EXPECT_FALSE(card.pinned) << card.idea.id;
  for (const auto& card : layout.pinned) EXPECT_TRUE(card.pinned) << card.idea.id;
  EXPECT_EQ(layout.summary->text, "13 ideas, 10 pinned");
  EXPECT_EQ(layout.summary->pinned, 10);

  // Editing the top pinned idea here moves it down to the summary row.
  advance(minutes(200));
  run(ideas().updateBody("pinned 0, edited", "p10"));
  const auto& edited = layoutOnce([](const IdeasStripLayout& now) {
    return !now.pinned.empty() && now.pinned.back().idea.id == "p10";
  });
  // p11 now has the oldest edit of the pinned ideas.
  EXPECT_EQ(edited.pinned.front().idea.id, "p11");
  EXPECT_EQ(edited.pinned.back().text, "pinned 0, edited");
}

TEST_F(IdeasStripModelTest, each_card_says_what_it_is_and_offers_only_what_it_can) {
  const Instant start = clock().now();
  const std::string thisComputer = installationId();
  // No host has this machine id, so the card has to show the id itself.
  arrive("sealed-far", std::nullopt, start, "a1b2c3-unknown-machine");
  // With the four minutes added further down, the sealed idea is nine minutes old and the ones
  // saved here are four.
  advance(minutes(5));
  const IdeaRow image = save("Look at /home/u/.vessalink/pasted/img-1.png please");
  const IdeaRow blank = save("   ");
  run(database().setCreatingSessionIdea("local", project_, image.id, thisComputer, false));
  std::vector<IdeaRow> held;
  // One arrived and two saved: 47 more fill the project's synced ideas.
  for (int i = 0; i < 47; ++i) held.push_back(save("filler " + std::to_string(i)));
  // The 51st idea, counting the sealed one, so it is held back from sync and its card gets the
  // [Local only] note.
  const IdeaRow overLimit = save("one over the limit");
  ASSERT_EQ(overLimit.localSyncError, "sync_limit");
  advance(minutes(4));

  // The count and the session marker are stored separately and may arrive in either order, so both
  // are waited for.
  const auto& layout = layoutOnce([&](const IdeasStripLayout& now) {
    const IdeaCard* creating = model_->card(image.id);
    return now.summary && now.summary->ideas == 51 && creating && creating->creatingSession;
  });
  struct Case {
    std::string id;
    std::string text;
    bool locked;
    int lines;
    std::string detail;
  };
  // The image path is shown as [Image] and that card gets ten lines instead of six. A text of
  // blanks falls back to "Untitled idea".
  const std::vector<Case> cases = {
      {"sealed-far", "Connect to a1b2c3-unknown-machine to unlock", true, 6, "9m ago"},
      {image.id, "Look at [Image] please", false, 10, "4m ago"},
      {blank.id, "Untitled idea", false, 6, "4m ago"},
      {overLimit.id, "one over the limit", false, 6, "4m ago · [Local only]"},
  };
  for (const auto& c : cases) {
    const IdeaCard* card = model_->card(c.id);
    ASSERT_NE(card, nullptr) << c.id;
    EXPECT_EQ(card->key, "idea-" + c.id);
    EXPECT_EQ(card->text, c.text) << c.id;
    EXPECT_EQ(card->locked, c.locked) << c.id;
    EXPECT_EQ(card->maxLines, c.lines) << c.id;
    EXPECT_EQ(card->detail, c.detail) << c.id;
    // The answers on offer show what a card can do: a locked one can be deleted but not pinned.
    std::vector<std::string> answers;
    for (const auto& action : ideaActionsSheet(*test::english, *card).actions) answers.push_back(action.answer);
    EXPECT_EQ(answers, (c.locked ? std::vector<std::string>{"delete"} : std::vector<std::string>{"pin", "delete"}))
        << c.id;
  }
  EXPECT_EQ(layout.pinned.size(), 0u);

  // Both ideas are tried, but the callback hears of just the readable one.
  model_->use("sealed-far");
  model_->use(image.id);
  EXPECT_EQ(used_, std::vector<std::string>{image.id}) << "a locked idea cannot be used";

  // A locked idea can still go.
  auto dialogs = std::make_shared<ScriptedAnswers>();
  // The first answer picks an entry of the action sheet, the second settles the question that
  // follows it.
  dialogs->answers = {"delete", "confirm"};
  run(model_->openActions("sealed-far", dialogs));
  ASSERT_EQ(dialogs->asked.size(), 2u);
  EXPECT_EQ(dialogs->asked[0].title, "Idea actions");
  EXPECT_EQ(dialogs->asked[0].description, "Connect to a1b2c3-unknown-machine to unlock");
  EXPECT_EQ(dialogs->asked[1].title, "Delete this idea?");
  // A readable idea has its title above this sentence; a locked one has none to show.
  EXPECT_EQ(dialogs->asked[1].description, "This can't be undone. Your other devices lose it too.");
  EXPECT_TRUE(layoutOnce([](const IdeasStripLayout& now) { return now.summary->ideas == 50; }).summary);
  // card gives null for an id that has left the strip, so look-ups after a deletion need a check.
  EXPECT_EQ(model_->card("sealed-far"), nullptr);
}

TEST_F(IdeasStripModelTest, pinning_from_the_actions_warns_at_the_limit_and_deleting_asks_with_the_title) {
  std::vector<IdeaRow> saved;
  for (int i = 0; i < 11; ++i) saved.push_back(save("Idea " + std::to_string(i) + "\nmore text"));
  for (int i = 0; i < 10; ++i) {
    // Gives each pin a time of its own.
    advance(seconds(1));
    ASSERT_EQ(run(ideas().setPinned(saved[i].id, true)), SetIdeaPinnedResult::updated);
  }
  // The sheet works from the model's cards, so the ten pins must have reached them before it is
  // opened.
  layoutOnce([](const IdeasStripLayout& now) { return now.pinned.size() == 10 && now.others.size() == 1; });

  auto dialogs = std::make_shared<ScriptedAnswers>();
  // One answer is enough, because pinning asks nothing further. The refusal comes as a snack bar
  // and not as another question.
  dialogs->answers = {"pin"};
  run(model_->openActions(saved[10].id, dialogs));
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->kind, SnackBarKind::warning);
  EXPECT_EQ(bar()->message, "Only 10 ideas can stay pinned in a project. Unpin one first.");

  dialogs = std::make_shared<ScriptedAnswers>();
  // The same answer works both ways: on an idea that is already pinned it removes the pin, and the
  // entry's label says so.
  dialogs->answers = {"pin"};
  run(model_->openActions(saved[3].id, dialogs));
  EXPECT_EQ(dialogs->asked[0].actions[0].label, "Unpin idea");
  EXPECT_TRUE(layoutOnce([](const IdeasStripLayout& now) { return now.pinned.size() == 9; }).summary);
  EXPECT_FALSE(model_->card(saved[3].id)->pinned);

  // Cancelled first, then confirmed: only the confirmation deletes.
  for (const bool confirm : {false, true}) {
    // The first round leaves the confirmation unanswered. That the second round is again asked two
    // questions about the same idea shows it was still there.
    dialogs = std::make_shared<ScriptedAnswers>();
    dialogs->answers = {"delete", confirm ? std::optional<std::string>("confirm") : std::nullopt};
    run(model_->openActions(saved[5].id, dialogs));
    ASSERT_EQ(dialogs->asked.size(), 2u);
    // Just the title is quoted: "Idea 5" is the first line, and "more text" is left out.
    EXPECT_EQ(dialogs->asked[1].description, "Idea 5\n\nThis can't be undone. Your other devices lose it too.");
    EXPECT_EQ(dialogs->asked[1].actions.back().label, "Delete");
    EXPECT_EQ(dialogs->asked[1].actions.back().style, ActionStyle::primary) << "not styled as destructive";
  }
  // Eleven saved and one deleted, although the dialog was opened twice.
  EXPECT_TRUE(layoutOnce([](const IdeasStripLayout& now) { return now.summary->ideas == 10; }).summary);
}

TEST_F(IdeasStripModelTest, collapsing_leaves_the_summary_alone_and_survives_a_restart) {
  save("first");
  const IdeaRow pinned = save("second");
  run(ideas().setPinned(pinned.id, true));
  layoutOnce([](const IdeasStripLayout& now) { return now.pinned.size() == 1; });
  EXPECT_EQ(model_->layout().summary->text, "2 ideas, 1 pinned");

  await(model_->toggleCollapsed());
  // Collapsing empties both card lists but keeps the summary with its full counts, so the text
  // still says two ideas and one pinned.
  const auto& collapsed = layoutOnce([](const IdeasStripLayout& now) { return now.summary->collapsed; });
  EXPECT_TRUE(collapsed.others.empty());
  EXPECT_TRUE(collapsed.pinned.empty());
  EXPECT_EQ(collapsed.summary->text, "2 ideas, 1 pinned");

  // A new run of the application over the same database.
  model_.reset();
  subscriptions_.clear();
  container_.reset();
  // Lets work still running outside the loop finish before the same database is opened again.
  runUntil([&] { return loop().externalWork() == 0; });
  container_.emplace(std::vector<ProviderOverride>{
      test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
      authUserProvider.overrideWith([this](Ref) { return users_.stream(); }),
      authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }),
      accountHostsProvider.overrideWith([this](Ref) { return machines_.stream(); })});
  // The subscriptions went with the old container, so the new one needs its own before the model
  // starts.
  watched(projectsProvider);
  watched(devicePreferencesProvider);
  start();
  // The stored preference arrives after the first paint of the strip.
  const auto& restarted = layoutOnce([](const IdeasStripLayout& now) {
    // Waits for the ideas and the preference together, since a layout with the ideas alone may
    // still be expanded.
    return now.summary && now.summary->ideas == 2 && now.summary->collapsed;
  });
  EXPECT_TRUE(restarted.others.empty());

  model_->toggleCollapsed();
  // One card comes back among the others, because "second" is still pinned and sits in the other
  // list.
  EXPECT_EQ(layoutOnce([](const IdeasStripLayout& now) { return !now.summary->collapsed; }).others.size(), 1u);
}

TEST(IdeaHostName, names_the_key_machine_by_its_host_and_this_computer_as_local) {
  // The times play no part in the name; they are just given fixed values.
  IdeaRow idea{.createdAt = Instant::fromMicrosecondsSinceEpoch(0, true),
               .updatedAt = Instant::fromMicrosecondsSinceEpoch(0, true)};
  const std::vector<HostConfig> hosts = {{.id = "local", .name = "Laptop"}, {.id = "box", .name = "Build box"}};
  struct Case {
    std::string keyMachine;
    std::string expected;
  };
  // "box" matches a host id directly. "install-1" is the installation id passed in, so it is
  // looked up as "local" and gives "Laptop". "gone" matches neither and is returned as it is.
  for (const auto& c : std::vector<Case>{{"box", "Build box"}, {"install-1", "Laptop"}, {"gone", "gone"}}) {
    idea.keyMachineId = c.keyMachine;
    EXPECT_EQ(ideaHostName(idea, hosts, "install-1"), c.expected) << c.keyMachine;
  }
}

}  // namespace
}  // namespace vessa
