/*
 * Drives the send outbox with an injector whose deliveries wait for the test's answer, so every
 * stage between queued and delivered can be looked at. A prompt goes from enqueue to an injector
 * call; the outcome or error given there becomes the attempt's status, and the undelivered rest of
 * the list is written to the database. Calls are numbered in the order they start, across all
 * sessions. The container can be torn down and built again over the same directory, which is how
 * the tests restart the application.
 */
#include "state/agent_control/send_outbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/errors.h"
#include "core/providers/provider_container.h"
#include "database/app_database.h"
#include "domain/session_catalog/session_reactive_projection.h"
#include "l10n/gen/app_localizations.h"
#include "services/ssh/ssh_handle.h"
#include "state/agent_control/send_failure_text.h"
#include "state/app_core/core_providers.h"
#include "support/loop_test.h"
#include "scripted_injector.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

AgentSessionKey sessionKey(std::string id, AgentKind agent = AgentKind::claude,
                           std::optional<PiFlavor> flavor = std::nullopt) {
  return AgentSessionKey{agent, "host-1", flavor, std::move(id)};
}

// Copies host, agent, flavor and id from the key, so the context and the key name the same
// session. bridgeConfirmed is left alone; only a retry sets it in these tests.
SendContext contextFor(const AgentSessionKey& key) {
  SendContext context;
  context.hostId = key.hostId;
  context.session.agent = key.agent;
  context.session.piFlavor = key.piFlavor;
  context.session.id = key.sessionId;
  context.sessionInTmux = true;
  return context;
}

class SendOutboxTest : public test::LoopTest {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  void start() {
    // A fresh injector for each run, so call numbers begin at 0 again after a restart.
    injector_ = test::ScriptedInjector();
    // Paths and database both lie in directory_, which outlives the container, so the next run
    // finds the stored rows.
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_),
        test::databaseInsideOverride(directory_),
        injector_.override(),
    });
  }
  void stop() {
    // Writes still on their way land before the database closes.
    await(database().ready());
    runUntil([&] { return loop().externalWork() == 0; });
    // The container goes before the waiting deliveries are ended, so their CancelledError arrives
    // when this run's providers are already gone.
    container_.reset();
    injector_.abandonPending();
    // Ending the deliveries may set off more work, so the loop is drained a second time.
    runUntil([&] { return loop().externalWork() == 0; });
  }
  // A new run of the application on the same database.
  void restart() {
    stop();
    start();
  }

  std::shared_ptr<SendOutboxNotifier> outbox() { return container_->read(sendOutboxProvider.notifier()); }
  // Returns a copy, which does not follow later changes; tests call it again after each answer.
  std::vector<SendAttempt> attempts(const AgentSessionKey& key) { return *outbox()->attemptsFor(key); }
  std::string enqueue(const AgentSessionKey& key, std::string text) {
    return outbox()->enqueue(contextFor(key), key, std::move(text));
  }
  void answer(std::size_t call, AgentInjectOutcome outcome) {
    injector_[call].answer.complete(std::move(outcome));
    // Lets the outbox record the outcome and start the session's next prompt before the test
    // looks.
    runUntilIdle();
  }
  AppDatabase& database() { return *container_->read(databaseProvider); }
  std::optional<LocalSendOutboxData> storedRow(const AgentSessionKey& key) {
    // Waits for the write of this key's list, so a missing row means it was not stored and not
    // that it is still on its way.
    await(outbox()->persisted(key));
    for (auto& row : run(database().localSendOutboxRows())) {
      // Matches the agent as well as the id, since the row keeps them in separate columns.
      if (row.sessionId == agentSessionStorageId(key) && row.agent == enumName(key.agent)) return row;
    }
    return std::nullopt;
  }
  Instant wallNow() { return clock().localNow(); }

  test::TempDir directory_;
  test::ScriptedInjector injector_;
  std::optional<ProviderContainer> container_;
};

TEST_F(SendOutboxTest, a_sessions_prompts_go_one_at_a_time_in_order_while_another_session_does_not_wait) {
  const auto a = sessionKey("sess-a");
  const auto b = sessionKey("sess-b");
  enqueue(a, "first");
  enqueue(a, "second");
  enqueue(b, "other");
  runUntilIdle();

  ASSERT_EQ(injector_.count(), 2u) << "the second prompt of a waits for the first's outcome";
  EXPECT_EQ(injector_[0].text, "first");
  EXPECT_EQ(injector_[1].text, "other");
  EXPECT_EQ(injector_[1].context, contextFor(b));
  auto listed = attempts(a);
  EXPECT_EQ(listed[0].status, SendAttemptStatus::sending);
  // The clock has not moved since the prompt was enqueued, so the start time equals now.
  EXPECT_EQ(listed[0].startedAt, wallNow());
  EXPECT_EQ(listed[0].tries, 1);
  EXPECT_EQ(listed[1].status, SendAttemptStatus::queued);

  // Moves the clock so that deliveredAt cannot be confused with startedAt.
  advance(seconds(3));
  answer(0, InjectDelivered{});
  // Call 2 is the second prompt of a, released by the outcome of the first; b's delivery is still
  // open and does not hold it back.
  ASSERT_EQ(injector_.count(), 3u);
  EXPECT_EQ(injector_[2].text, "second");
  listed = attempts(a);
  EXPECT_EQ(listed[0].status, SendAttemptStatus::delivered);
  EXPECT_EQ(listed[0].deliveredAt, wallNow());
  // Only a delivery sets a pulse, so b has none, here or after its failure.
  EXPECT_EQ(*container_->read(agentSendPulseProvider), (std::map<AgentSessionKey, Instant>{{a, wallNow()}}));

  answer(1, InjectAgentBusy{});
  const auto failed = attempts(b)[0];
  EXPECT_EQ(failed.status, SendAttemptStatus::failed);
  EXPECT_EQ(failed.failure, SendFailureKind::agentBusy);
  // A failure clears the start time but keeps the count of tries.
  EXPECT_EQ(failed.startedAt, std::nullopt);
  EXPECT_EQ(failed.tries, 1);
}

TEST_F(SendOutboxTest, each_way_a_delivery_fails_reads_as_its_reason) {
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  const struct {
    // Either an outcome that the injector returns or an exception that it throws; both must end as
    // a failure kind.
    std::variant<AgentInjectOutcome, std::exception_ptr> result;
    SendFailureKind kind;
    const char* text;
  } cases[] = {
      {InjectNotConnected{}, SendFailureKind::unreachable, "Couldn't reach this computer."},
      {std::make_exception_ptr(TimeoutError("Duplex submit timed out")), SendFailureKind::unreachable,
       "Couldn't reach this computer."},
      {std::make_exception_ptr(SshChannelsExhausted("2: open failed")), SendFailureKind::hostChannelsBusy,
       "This computer is at its SSH session limit. Close a session, or raise MaxSessions on the host."},
      {InjectHostChannelsBusy{}, SendFailureKind::hostChannelsBusy,
       "This computer is at its SSH session limit. Close a session, or raise MaxSessions on the host."},
      {InjectAgentBusy{}, SendFailureKind::agentBusy, "The agent was busy and didn't take it."},
      {InjectNotAgentTui{}, SendFailureKind::notAgentTui, "That session isn't at an agent prompt right now."},
      {InjectNeedsBridgeConfirm{{41, 42}}, SendFailureKind::needsBridgeConfirm,
       "This session needs to be resumed first."},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A session for each case, so no prompt waits behind another and call i belongs to case i.
    const auto key = sessionKey("sess-" + std::to_string(i));
    enqueue(key, "prompt");
    runUntilIdle();
    if (auto* outcome = std::get_if<AgentInjectOutcome>(&cases[i].result)) {
      answer(i, *outcome);
    } else {
      injector_[i].answer.completeError(std::get<std::exception_ptr>(cases[i].result));
      runUntilIdle();
    }
    const auto failed = attempts(key).at(0);
    EXPECT_EQ(failed.status, SendAttemptStatus::failed) << i;
    EXPECT_EQ(failed.failure, cases[i].kind) << i;
    EXPECT_EQ(sendFailureText(*english, failed.failure), cases[i].text) << i;
  }

  // Case 6 is the last in the table, the one that reported pids 41 and 42.
  const auto needsConfirm = sessionKey("sess-6");
  const auto id = attempts(needsConfirm)[0].id;
  EXPECT_EQ(outbox()->bridgePidsFor(id), (std::vector<long long>{41, 42}));
  // Declining replaces the failure kind and forgets the pids.
  outbox()->markBridgeDeclined(needsConfirm, id);
  EXPECT_EQ(sendFailureText(*english, attempts(needsConfirm)[0].failure), "Session resume was cancelled.");
  EXPECT_TRUE(outbox()->bridgePidsFor(id).empty());
  // An attempt with no failure kind reads the same as an unreachable host.
  EXPECT_EQ(sendFailureText(*english, std::nullopt), "Couldn't reach this computer.");
}

TEST_F(SendOutboxTest, a_failed_prompt_is_sent_again_only_when_the_user_asks_and_a_confirmation_holds_once) {
  const auto a = sessionKey("sess-a");
  const auto id = enqueue(a, "prompt");
  runUntilIdle();
  EXPECT_FALSE(injector_[0].context.bridgeConfirmed);
  answer(0, InjectNeedsBridgeConfirm{{7}});
  advance(hours(1));
  EXPECT_EQ(injector_.count(), 1u) << "nothing is retried on its own";

  // The third argument confirms the resume for this one delivery; asking again also clears the
  // pids reported before.
  outbox()->retry(a, id, true);
  runUntilIdle();
  ASSERT_EQ(injector_.count(), 2u);
  EXPECT_TRUE(injector_[1].context.bridgeConfirmed);
  EXPECT_TRUE(outbox()->bridgePidsFor(id).empty());
  answer(1, InjectNotConnected{});

  outbox()->retry(a, id);
  runUntilIdle();
  ASSERT_EQ(injector_.count(), 3u);
  EXPECT_FALSE(injector_[2].context.bridgeConfirmed) << "the confirmation was spent by the delivery before";
  answer(2, InjectDelivered{.bridged = true});
  EXPECT_EQ(attempts(a)[0].status, SendAttemptStatus::delivered);
  // One try from the enqueue and two from the retries.
  EXPECT_EQ(attempts(a)[0].tries, 3);
  // Reading the flag clears it, so one bridged delivery is reported once.
  EXPECT_TRUE(outbox()->consumeBridged(a));
  EXPECT_FALSE(outbox()->consumeBridged(a));

  outbox()->retry(a, id);
  runUntilIdle();
  EXPECT_EQ(injector_.count(), 3u) << "a delivered prompt is not sent again";
}

TEST_F(SendOutboxTest, a_prompt_dropped_while_it_is_delivered_leaves_no_trace) {
  const auto a = sessionKey("sess-a");
  const auto id = enqueue(a, "prompt");
  runUntilIdle();
  // The row exists while the delivery is still open, which makes its absence at the end
  // meaningful.
  ASSERT_TRUE(storedRow(a));
  outbox()->drop(a, id);
  // Dropping the last attempt removes the key itself and does not leave an empty list.
  EXPECT_FALSE(container_->read(sendOutboxProvider)->contains(a));
  // The outcome arrives for an attempt no longer listed. It must not bring the attempt back, set a
  // pulse or write a row.
  answer(0, InjectDelivered{});
  EXPECT_FALSE(container_->read(sendOutboxProvider)->contains(a));
  EXPECT_TRUE(container_->read(agentSendPulseProvider)->empty());
  EXPECT_EQ(storedRow(a), std::nullopt);
}

TEST_F(SendOutboxTest, only_undelivered_prompts_are_stored) {
  const auto a = sessionKey("sess-a");
  enqueue(a, "delivered");
  runUntilIdle();
  answer(0, InjectDelivered{});
  EXPECT_EQ(storedRow(a), std::nullopt) << "a list of delivered prompts has no row";

  const auto busy = enqueue(a, "busy");
  runUntilIdle();
  answer(1, InjectAgentBusy{});
  const auto row = storedRow(a);
  ASSERT_TRUE(row);
  const auto stored = decodeOutboxAttempts(row->attemptsJson);
  // The list holds two attempts by now, but the delivered one is left out of the stored JSON.
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].id, busy);

  // Adds an attempt that counts as delivered from the start, so it gets neither an injector call
  // nor a row.
  outbox()->seedDelivered(sessionKey("sess-launched"), "first prompt", wallNow());
  EXPECT_EQ(attempts(sessionKey("sess-launched"))[0].id,
            "seed-" + std::to_string(wallNow().microsecondsSinceEpoch()));
  EXPECT_EQ(storedRow(sessionKey("sess-launched")), std::nullopt);
  EXPECT_EQ(injector_.count(), 2u) << "a seeded prompt is not sent";

  outbox()->drop(a, busy);
  EXPECT_EQ(storedRow(a), std::nullopt);
  // Writing an empty list removes the key, just as dropping the last attempt does.
  outbox()->write(a, emptySendList());
  EXPECT_FALSE(container_->read(sendOutboxProvider)->contains(a));
}

TEST_F(SendOutboxTest, ids_differ_even_when_made_in_one_microsecond_and_blank_prompts_are_refused) {
  const auto a = sessionKey("sess-a");
  const auto b = sessionKey("sess-b");
  const auto first = enqueue(a, "one");
  // Emptied and followed by another session, so an id built from the list's length or from a count
  // per session would repeat.
  outbox()->drop(a, first);
  const auto second = enqueue(b, "two");
  EXPECT_NE(first, second);
  // The clock stands still, so both ids share the time part and can differ only in what follows
  // it.
  const auto prefix = "send-" + std::to_string(wallNow().microsecondsSinceEpoch()) + "-";
  EXPECT_TRUE(first.starts_with(prefix)) << first;
  EXPECT_TRUE(second.starts_with(prefix)) << second;

  // Blank text throws before anything is listed, so the key does not appear.
  EXPECT_THROW(enqueue(a, " \n\t"), ArgumentError);
  EXPECT_FALSE(container_->read(sendOutboxProvider)->contains(a));
}

TEST_F(SendOutboxTest, stored_prompts_come_back_failed_with_their_tries_after_a_restart) {
  const auto a = sessionKey("sess-a");
  const auto pi = sessionKey("sess-pi", AgentKind::pi, PiFlavor::omp);
  const Instant created = wallNow();
  enqueue(a, "delivered");
  runUntilIdle();
  answer(0, InjectDelivered{});
  const auto busy = enqueue(a, "busy");
  runUntilIdle();
  answer(1, InjectAgentBusy{});
  // Becomes call 2 and is left unanswered, so the restart finds it still being sent. The pi prompt
  // goes out as call 3 because it belongs to another session.
  const auto inFlight = enqueue(a, "in flight");
  enqueue(pi, "stored for pi");
  runUntilIdle();
  answer(3, InjectNotAgentTui{});
  ASSERT_EQ(injector_.count(), 4u);
  // Two rows the restore must pass over: one whose JSON does not parse, and one with valid JSON
  // under an agent name that is not known.
  run(database().upsertLocalSendOutbox("claude", "[{not json", "host-1", "sess-bad", 1));
  run(database().upsertLocalSendOutbox("vim", R"([{"id":"x","text":"t","createdAt":"2026-01-01T00:00:00Z"}])",
                                       "host-1", "sess-vim", 1));
  // storedRow waits for pending writes, so both lists are in the database before the restart.
  ASSERT_TRUE(storedRow(a));
  ASSERT_TRUE(storedRow(pi));

  restart();
  // Enqueued before the restore is awaited, so this session already has a list when its stored one
  // is read.
  const auto piNow = outbox()->enqueue(contextFor(pi), pi, "made before the restore landed");
  await(outbox()->restored());

  const auto restored = attempts(a);
  ASSERT_EQ(restored.size(), 2u) << "the delivered prompt was not kept, the damaged row cost nothing";
  EXPECT_EQ(restored[0].id, busy);
  EXPECT_EQ(restored[0].failure, SendFailureKind::agentBusy);
  EXPECT_EQ(restored[0].tries, 1);
  EXPECT_EQ(restored[0].createdAt, created);
  EXPECT_EQ(restored[1].id, inFlight);
  EXPECT_EQ(restored[1].status, SendAttemptStatus::failed) << "a prompt being sent at the restart is not resent";
  // The outcome of the open delivery was lost with the run, so it reads as unreachable, with its
  // one try still counted.
  EXPECT_EQ(restored[1].failure, SendFailureKind::unreachable);
  EXPECT_EQ(restored[1].tries, 1);
  ASSERT_EQ(attempts(pi).size(), 1u) << "a list made since start-up is not merged with the stored one";
  EXPECT_EQ(attempts(pi)[0].id, piNow);
  // The two keys are a and pi; the damaged rows add none.
  EXPECT_EQ(container_->read(sendOutboxProvider)->size(), 2u);
  EXPECT_EQ(injector_.count(), 1u) << "only the new prompt is sent";

  // Contexts are not restored with the prompts, so a retry can only queue this one.
  outbox()->retry(a, busy);
  runUntilIdle();
  EXPECT_EQ(attempts(a)[0].status, SendAttemptStatus::queued) << "no context yet";
  EXPECT_EQ(injector_.count(), 1u);
  outbox()->bindContext(a, contextFor(a));
  // With a context bound, asking again sends the prompt that was already queued, as call 1 of this
  // run.
  outbox()->retry(a, busy);
  runUntilIdle();
  ASSERT_EQ(injector_.count(), 2u);
  EXPECT_EQ(injector_[1].text, "busy");
}

}  // namespace
}  // namespace vessa
