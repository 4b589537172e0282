#include "state/composer/quote_sheet_model.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "state/agent_chat/composer_requests.h"
#include "domain/composer/composer_draft_payload.h"
#include "state/composer/composer_draft_store.h"
#include "state/agent_sessions/session_hints.h"
#include "state/settings/device_preferences.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

const AgentSessionKey kChat{AgentKind::claude, "box", std::nullopt, "s-1"};

TEST(QuoteMenuItem, is_offered_for_a_selection_with_text_inside_a_chat) {
  struct Case {
    const char* name;
    std::optional<AgentSessionKey> target;
    std::optional<std::string> selected;
    bool offered;
  };
  const Case cases[] = {
      {"a selected sentence", kChat, "  Ship it\n", true},
      {"outside any chat", std::nullopt, "Ship it", false},
      {"no selection", kChat, std::nullopt, false},
      {"only spaces and line breaks", kChat, " \n\t\n ", false},
  };
  for (const auto& c : cases) {
    std::optional<std::string> opened;
    auto item = quoteMenuItem(c.target, c.selected, "Quote", [&](std::string text) { opened = std::move(text); });
    ASSERT_EQ(item.has_value(), c.offered) << c.name;
    if (!item) continue;
    EXPECT_EQ(item->label, "Quote") << c.name;
    item->action();
    EXPECT_EQ(opened, c.selected) << c.name << ": the sheet gets the selection untrimmed";
  }
}

TEST(QuoteDestination, closes_the_sheet_with_its_own_text_and_reads_back_only_that) {
  EXPECT_EQ(quoteDestinationText(QuoteDestination::currentSession), "_QuoteDestination.currentSession");
  EXPECT_EQ(quoteDestinationText(QuoteDestination::newSession), "_QuoteDestination.newSession");
  for (auto destination : {QuoteDestination::currentSession, QuoteDestination::newSession}) {
    EXPECT_EQ(quoteDestinationFromText(quoteDestinationText(destination)), destination);
  }
  EXPECT_EQ(quoteDestinationFromText(std::nullopt), std::nullopt) << "dismissed";
  EXPECT_EQ(quoteDestinationFromText("true"), std::nullopt);
}

// The real projects, device preferences and draft store over a database file.
class QuoteSheetModelTest : public test::ProjectsTest<> {
 protected:
  void SetUp() override {
    ProjectsTest::SetUp();
    project_ = run(database().upsertProject({"p1", "app", "box", "/w/app", std::nullopt, std::nullopt}, "local", false));
    watched(devicePreferencesProvider);
    ASSERT_TRUE(runUntil([&] { return current("p1").has_value(); }));
  }
  QuoteSheetModel sheet(std::optional<std::string> projectId, std::string text,
                        std::optional<std::string> sourcePath = std::nullopt) {
    return QuoteSheetModel(*container_, QuoteSheetRequest{kChat, std::move(projectId), std::move(text),
                                                           std::move(sourcePath)});
  }
  std::optional<QuoteDestination> send(QuoteSheetModel& model, std::optional<QuoteDestination> destination) {
    return run(model.send(destination, [] { return true; }));
  }
  std::optional<ComposerQuoteRequest> quoteRequest() {
    const auto requests = container_->read(composerQuoteRequestProvider);
    auto found = requests->find(kChat);
    return found == requests->end() ? std::nullopt : std::optional(found->second);
  }

  ComposerDraftStore& drafts() { return *container_->read(composerDraftStoreProvider); }
  std::optional<std::string> draft(const std::string& key) { return run(drafts().load(key)); }
  // The draft as written to the database, once the store's pause is over.
  std::optional<std::string> storedDraft(const std::string& key) {
    run(drafts().flush());
    const auto row = run(database().composerDraftRow({"local", "box", composerDraftStorageKey(key)}));
    return row ? std::optional(row->draftText) : std::nullopt;
  }

  ProjectConfig project_;
};

TEST_F(QuoteSheetModelTest, finds_the_root_of_a_listed_project_only) {
  struct Case {
    const char* name;
    std::optional<std::string> projectId;
    std::optional<std::string> root;
  };
  const Case cases[] = {
      {"a listed project", "p1", "/w/app"},
      {"no project", std::nullopt, std::nullopt},
      {"an empty id", "", std::nullopt},
      {"an unknown project", "p9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(projectRootOf(*container_, c.projectId), c.root) << c.name;

  StreamController<std::vector<ProjectConfig>> silent;
  ProviderContainer loading({projectsProvider.overrideWith([&](Ref) { return silent.stream(); })});
  EXPECT_EQ(projectRootOf(loading, "p1"), std::nullopt) << "a list not loaded yet";
}

TEST_F(QuoteSheetModelTest, builds_the_block_from_the_selection_the_comment_and_the_source_when_included) {
  struct Case {
    const char* name;
    std::optional<std::string> projectId;
    std::string selected;
    std::optional<std::string> sourcePath;
    std::string comment;
    bool includeSource;
    std::optional<std::string> reference;
    std::string block;
  };
  const Case cases[] = {
      {"from a chat", "p1", "\nfirst\n\nsecond\n\n", std::nullopt, "", true, std::nullopt, "> first\n>\n> second"},
      {"a file inside the project", "p1", "int x;", "/w/app/src/a.cpp", " why? ", true, "@src/a.cpp",
       "@src/a.cpp\n> int x;\n\nwhy?"},
      {"a file outside the project", "p1", "root", "/etc/hosts", "", true, "/etc/hosts", "/etc/hosts\n> root"},
      {"the source left out", "p1", "int x;", "/w/app/src/a.cpp", "", false, "@src/a.cpp", "> int x;"},
      {"a project that is not listed", "p9", "int x;", "/w/app/a.cpp", "", true, "/w/app/a.cpp",
       "/w/app/a.cpp\n> int x;"},
  };
  for (const auto& c : cases) {
    auto model = sheet(c.projectId, c.selected, c.sourcePath);
    EXPECT_TRUE(model.shown()) << c.name;
    EXPECT_EQ(model.sourceReference(), c.reference) << c.name;
    model.setComment(c.comment);
    model.setIncludeSource(c.includeSource);
    EXPECT_EQ(model.block(), c.block) << c.name;
    model.setIncludeSource(true);
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesProvider)->quoteIncludeSourcePath; }));
  }
}

TEST_F(QuoteSheetModelTest, hands_the_block_to_the_chats_composer_unless_there_is_nothing_to_send) {
  struct Case {
    const char* name;
    std::optional<std::string> projectId;
    std::string selected;
    std::string comment;
    std::optional<QuoteDestination> destination;
    std::optional<QuoteDestination> reached;
  };
  const Case cases[] = {
      {"cancelled", "p1", "text", "", std::nullopt, std::nullopt},
      {"an empty block", "p1", " \n ", "  ", QuoteDestination::currentSession, std::nullopt},
      {"a new session without a project", std::nullopt, "text", "", QuoteDestination::newSession, std::nullopt},
      {"the prompt of this chat", "p1", "text", "note", QuoteDestination::currentSession,
       QuoteDestination::currentSession},
      {"the prompt of a chat without a project", std::nullopt, "text", "", QuoteDestination::currentSession,
       QuoteDestination::currentSession},
  };
  std::int64_t tick = 0;
  for (const auto& c : cases) {
    auto model = sheet(c.projectId, c.selected);
    model.setComment(c.comment);
    EXPECT_EQ(model.canAddToNewSession(), c.projectId.has_value()) << c.name;
    EXPECT_EQ(send(model, c.destination), c.reached) << c.name;
    const auto request = quoteRequest();
    if (c.reached) {
      ASSERT_TRUE(request) << c.name;
      EXPECT_EQ(request->block, model.block()) << c.name;
      EXPECT_EQ(request->tick, ++tick) << c.name << ": every quote is inserted";
    } else {
      EXPECT_EQ(request ? request->tick : 0, tick) << c.name << ": nothing reaches the composer";
    }
  }
  EXPECT_EQ(draft("new:box:p1"), std::nullopt) << "no new-session draft was written";
  EXPECT_FALSE(sheet("p1", " \n").shown()) << "a blank selection shows no sheet";
}

TEST_F(QuoteSheetModelTest, a_quote_for_a_new_session_is_appended_to_its_draft_which_the_project_then_shows) {
  const std::string key = "new:box:p1";
  drafts().schedule(key, "Plan the release  \n", "box", "p1");
  auto model = sheet("p1", "step one", "/w/app/PLAN.md");
  model.setComment("and this");

  EXPECT_EQ(send(model, QuoteDestination::newSession), QuoteDestination::newSession);
  const std::string quoted = "Plan the release\n\n@PLAN.md\n> step one\n\nand this";
  EXPECT_EQ(draft(key), quoted) << "after a blank line, not in place of the draft";
  EXPECT_EQ(storedDraft(key), quoted) << "kept for the next start";
  EXPECT_EQ(*container_->read(newSessionQuoteFocusProvider), key);
  const auto selected = run(database().projectNavigationState("local", "p1"));
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->selectedSessionKind, "new") << "the project shows its new-session composer";
  EXPECT_FALSE(quoteRequest()) << "the chat's own composer gets nothing";

  auto gone = sheet("p1", "later");
  EXPECT_EQ(run(gone.send(QuoteDestination::newSession, [] { return false; })), std::nullopt)
      << "the view that opened the sheet went away";
  EXPECT_EQ(draft(key), quoted);
}

TEST_F(QuoteSheetModelTest, leaving_the_source_out_is_remembered_for_the_next_sheet_even_when_cancelled) {
  auto first = sheet("p1", "int x;", "/w/app/a.cpp");
  EXPECT_TRUE(first.includeSource()) << "on by default";
  first.setIncludeSource(false);
  EXPECT_EQ(send(first, std::nullopt), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return !container_->read(devicePreferencesProvider)->quoteIncludeSourcePath; }));

  auto next = sheet("p1", "int y;", "/w/app/a.cpp");
  EXPECT_FALSE(next.includeSource());
  EXPECT_EQ(next.block(), "> int y;");
}

}  // namespace
}  // namespace vessa
