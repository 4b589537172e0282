/*
 * Checks the data behind a session card: a stored reference, folded together with the runtime
 * snapshot and a model choice still pending. Most checks go through card(), which subscribes to
 * the provider of one key, waits for the runtime and then reads the result. The last test counts
 * notifications instead, to show that a watcher of one tmux session is not woken by changes to
 * another.
 */
#include "state/session_cards/catalog_session_card_data.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "state/agent_control/pending_model_overrides.h"
#include "../session_catalog/session_catalog_fixture.h"

namespace vessa {
namespace {

using std::chrono::minutes;
using test::kHost;
using test::kPath;

class CatalogSessionCardDataTest : public test::SessionCatalogTest {
 protected:
  template <class P>
  auto watched(const P& provider) {
    // The listener does nothing; holding its subscription in subscriptions_ keeps the provider
    // watched after this method returns.
    subscriptions_.push_back(container_->listen(provider, [](const auto&, const auto&) {}));
    return container_->read(provider);
  }
  // Waits for the runtime first, because the card folds it in and an earlier read could show the
  // reference without it. Running until idle then lets the providers that depend on it settle.
  std::optional<CatalogSessionCardData> card(const AgentSessionKey& key) {
    watched(catalogSessionCardDataProvider(key));
    runUntil([&] { return container_->read(catalogSessionRuntimeProvider(key)).hasValue(); });
    runUntilIdle();
    return *container_->read(catalogSessionCardDataProvider(key));
  }
};

TEST_F(CatalogSessionCardDataTest, folds_the_runtime_and_a_pending_model_into_the_reference) {
  // The terminal field is a tag and not an id: "self" is turned into the id of the session below,
  // and another value into its runtime id.
  struct Case {
    const char* name;
    bool presenceKnown;
    bool backgroundLive;
    std::optional<std::string> terminal;
    std::optional<std::string> pendingModel;
    bool expectBackgroundLive;
    bool expectRuntimeId;
    std::optional<std::string> expectModel;
  };
  // The first two cases differ only in presenceKnown. The runtime says backgroundLive in both, but
  // the card shows true only when presence is known; otherwise the flag stored in the reference,
  // false here, stays.
  const std::vector<Case> cases = {
      {"presence unknown keeps the stored flag", false, true, std::nullopt, std::nullopt, false, true, "opus"},
      {"known presence replaces it", true, true, std::nullopt, std::nullopt, true, true, "opus"},
      {"terminal named after the session drops the runtime id", false, false, "self", std::nullopt, false, false,
       "opus"},
      {"terminal of the runtime keeps it", false, false, "runtime", std::nullopt, false, true, "opus"},
      {"pending model shows at once", false, false, std::nullopt, "sonnet", false, true, "sonnet"},
      {"pending model equal to the shown one", false, false, std::nullopt, "opus", false, true, "opus"},
  };
  char digit = 'a';
  for (const auto& c : cases) {
    // A session of its own for each case, so that no row, runtime or pending model carries over
    // from the case before.
    auto ref = session(digit++, now() - minutes(1));
    ref.model = "opus";
    ref.runtimeId = test::sessionId('f');
    const auto key = keyOf(ref);
    std::optional<std::string> terminal;
    if (c.terminal) terminal = *c.terminal == "self" ? ref.id : *ref.runtimeId;
    store({ref}, {{.key = key,
                   .runtime = {.presenceKnown = c.presenceKnown,
                               .present = true,
                               .backgroundLive = c.backgroundLive,
                               .terminalSessionId = terminal,
                               .observedAt = now()}}});
    // Recorded before card() subscribes, so the first result already has to include the choice.
    if (c.pendingModel) {
      container_->read(pendingModelOverridesProvider.notifier())->record(key, *c.pendingModel, "high");
    }
    const auto shown = card(key);
    ASSERT_TRUE(shown) << c.name;
    EXPECT_EQ(shown->ref.backgroundLive, c.expectBackgroundLive) << c.name;
    EXPECT_EQ(shown->ref.runtimeId.has_value(), c.expectRuntimeId) << c.name;
    EXPECT_EQ(shown->ref.model, c.expectModel) << c.name;
    // The snapshot passes through unchanged, even in the case where the reference loses its
    // runtime id.
    EXPECT_EQ(shown->runtime.terminalSessionId, terminal) << c.name;
  }
}

TEST_F(CatalogSessionCardDataTest, a_missing_or_unreadable_row_gives_none_and_a_missing_runtime_the_default) {
  const auto ref = session('a', now());
  store({ref});
  const auto shown = card(keyOf(ref));
  ASSERT_TRUE(shown);
  // Nothing stored a runtime for this session, so the card carries a default snapshot instead of
  // being absent.
  EXPECT_EQ(shown->runtime, AgentSessionRuntimeSnapshot());
  EXPECT_EQ(*watched(catalogSessionTitleProvider(keyOf(ref))), "session a");

  const AgentSessionKey unreadable{.hostId = kHost, .sessionId = test::sessionId('b')};
  // Written straight into the table because the JSON has to be broken: its closing brace is
  // missing, so the row exists but cannot be parsed.
  run(database().store().insert(
      database().hostSessionCatalogs(),
      HostSessionCatalogsCompanion::insert(kHost, "claude", unreadable.sessionId, kPath, "{\"agent\": 7", 1, 1, 1),
      InsertMode::insertOrReplace));
  const AgentSessionKey absent{.hostId = kHost, .sessionId = test::sessionId('c')};
  for (const auto& key : {unreadable, absent}) {
    EXPECT_FALSE(card(key)) << key.sessionId;
    EXPECT_EQ(*watched(catalogSessionTitleProvider(key)), std::nullopt) << key.sessionId;
  }
}

TEST_F(CatalogSessionCardDataTest, one_tmux_session_wakes_its_watcher_only_when_it_changes) {
  // Taken once, so that "work" is equal in the first two stores; a fresh now() could make it
  // differ and wake the watcher.
  const Instant t = now();
  storeTmux({tmux("work", t), tmux("other", t)});
  const ProjectTmuxSessionKey key{.hostId = kHost, .name = "work", .projectPath = kPath};
  int notified = 0;
  subscriptions_.push_back(
      container_->listen(projectTmuxSessionProvider(key), [&](const auto&, const auto&) { ++notified; }));
  ASSERT_TRUE(runUntil([&] { return container_->read(projectTmuxSessionProvider(key))->has_value(); }));
  EXPECT_EQ((*container_->read(projectTmuxSessionProvider(key)))->id, "$work");
  // Loading may have notified any number of times, so later counts are measured from here.
  const int before = notified;

  storeTmux({tmux("work", t), tmux("other", t + minutes(1))});
  // Waits until the list shows the second store, with "other" in front because it is now a minute
  // newer. Without this, the count below could be unchanged merely because nothing had arrived
  // yet.
  ASSERT_TRUE(runUntil([&] {
    return container_->read(projectTmuxSessionsProvider(test::kProject)).valueOrNull()->front().name == "other";
  }));
  EXPECT_EQ(notified, before) << "another session changed";

  // The time of "work" stays t and only its third argument is new, which is enough to notify once.
  storeTmux({tmux("work", t, "vim"), tmux("other", t + minutes(1))});
  ASSERT_TRUE(runUntil([&] { return notified == before + 1; }));
}

}  // namespace
}  // namespace vessa
