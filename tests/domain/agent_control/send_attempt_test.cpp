#include "domain/agent_control/send_attempt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

Instant at(const char* iso) { return *Instant::parseIso8601(iso); }

SendAttempt attempt(std::string id, SendAttemptStatus status, std::int64_t tries = 0) {
  SendAttempt a;
  a.id = std::move(id);
  a.text = "prompt " + a.id;
  a.createdAt = at("2026-03-01T10:00:00Z").toLocal();
  a.status = status;
  a.tries = tries;
  return a;
}

SendAttemptList listOf(std::vector<SendAttempt> attempts) {
  return std::make_shared<const std::vector<SendAttempt>>(std::move(attempts));
}

std::vector<SendAttemptStatus> statuses(const SendAttemptList& list) {
  std::vector<SendAttemptStatus> out;
  for (const auto& a : *list) out.push_back(a.status);
  return out;
}

TEST(SendAttemptList, each_step_changes_only_its_attempt_and_keeps_the_list_when_nothing_changes) {
  auto failed = attempt("b", SendAttemptStatus::failed, 2);
  failed.failure = SendFailureKind::agentBusy;
  const auto list = listOf({attempt("a", SendAttemptStatus::queued), failed,
                            attempt("c", SendAttemptStatus::delivered, 1)});
  const Instant now = at("2026-03-01T10:05:00Z").toLocal();

  const auto started = markSendStarted(list, "b", now);
  EXPECT_EQ((*started)[1], failed.copyWith(SendAttemptStatus::sending, {.startedAt = now, .tries = 3,
                                                                        .clearFailure = true}));
  EXPECT_EQ((*started)[0], (*list)[0]);

  const auto refailed = markSendFailed(started, "b", SendFailureKind::unreachable);
  EXPECT_EQ((*refailed)[1].failure, SendFailureKind::unreachable);
  EXPECT_EQ((*refailed)[1].startedAt, std::nullopt) << "a failed attempt has no running try";
  EXPECT_EQ((*refailed)[1].tries, 3);

  const auto delivered = markSendDelivered(started, "b", now);
  EXPECT_EQ((*delivered)[1].status, SendAttemptStatus::delivered);
  EXPECT_EQ((*delivered)[1].deliveredAt, now);
  EXPECT_EQ((*delivered)[1].failure, std::nullopt);

  const auto retried = retrySend(list, "b");
  EXPECT_EQ((*retried)[1], failed.copyWith(SendAttemptStatus::queued, {.clearFailure = true}));

  EXPECT_EQ(statuses(dropSend(list, "a")), (std::vector{SendAttemptStatus::failed, SendAttemptStatus::delivered}));

  const SendAttemptList unchanged[] = {
      markSendStarted(list, "missing", now), markSendFailed(list, "missing", SendFailureKind::agentBusy),
      retrySend(list, "a"),                  retrySend(list, "c"),
      dropSend(list, "missing"),             updateSend(list, "", [](const SendAttempt& a) { return a; }),
  };
  for (const auto& same : unchanged) EXPECT_EQ(same, list) << "no change keeps the list's identity";
}

TEST(SendAttemptList, one_attempt_sends_at_a_time_in_list_order) {
  using S = SendAttemptStatus;
  const struct {
    std::vector<SendAttempt> list;
    std::optional<std::string> next;
  } cases[] = {
      {{}, std::nullopt},
      {{attempt("a", S::failed), attempt("b", S::queued), attempt("c", S::queued)}, "b"},
      {{attempt("a", S::queued), attempt("b", S::sending)}, std::nullopt},
      {{attempt("a", S::delivered), attempt("b", S::failed)}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto next = nextQueuedSend(listOf(c.list));
    EXPECT_EQ(next ? std::optional(next->id) : std::nullopt, c.next);
  }
}

TEST(SendAttemptList, only_undelivered_attempts_are_kept_for_a_restart) {
  using S = SendAttemptStatus;
  const auto list = listOf({attempt("a", S::delivered), attempt("b", S::sending), attempt("c", S::failed)});
  const auto kept = persistableSends(list);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, "b");
  EXPECT_EQ(kept[1].id, "c");
  EXPECT_TRUE(persistableSends(listOf({attempt("a", S::delivered)})).empty());
}

TEST(SendAttemptJson, stored_form_has_utc_times_in_key_order_and_leaves_out_what_is_absent) {
  auto a = attempt("send-1", SendAttemptStatus::sending, 1);
  a.failure = SendFailureKind::hostChannelsBusy;
  a.startedAt = at("2026-03-01T10:00:02.5Z").toLocal();
  EXPECT_EQ(toJsonText(a.toJson()),
            R"({"id":"send-1","text":"prompt send-1","createdAt":"2026-03-01T10:00:00.000Z","status":"sending",)"
            R"("failure":"hostChannelsBusy","startedAt":"2026-03-01T10:00:02.500Z","tries":1})");
  EXPECT_EQ(toJsonText(attempt("q", SendAttemptStatus::queued).toJson()),
            R"({"id":"q","text":"prompt q","createdAt":"2026-03-01T10:00:00.000Z","status":"queued","tries":0})");
}

TEST(SendAttemptJson, a_stored_attempt_comes_back_failed_with_its_tries_and_without_its_times) {
  const struct {
    const char* stored;
    std::optional<SendFailureKind> failure;
    std::int64_t tries;
  } cases[] = {
      {R"({"id":"x","text":"t","createdAt":"2026-03-01T10:00:00Z","status":"sending",)"
       R"("startedAt":"2026-03-01T10:00:01Z","tries":2})",
       SendFailureKind::unreachable, 2},
      {R"({"id":"x","text":"t","createdAt":"2026-03-01T10:00:00Z","status":"failed","failure":"agentBusy","tries":4})",
       SendFailureKind::agentBusy, 4},
      {R"({"id":"x","text":"t","createdAt":"2026-03-01T10:00:00Z","failure":"gone","tries":"3"})",
       SendFailureKind::unreachable, 0},
      {R"({"id":"x","text":"t","createdAt":"2026-03-01T10:00:00Z","failure":7,"tries":1.5})",
       SendFailureKind::unreachable, 0},
  };
  for (const auto& c : cases) {
    const auto restored = SendAttempt::fromJson(parseJson(c.stored));
    ASSERT_TRUE(restored) << c.stored;
    EXPECT_EQ(restored->status, SendAttemptStatus::failed);
    EXPECT_EQ(restored->failure, c.failure) << c.stored;
    EXPECT_EQ(restored->tries, c.tries) << c.stored;
    EXPECT_EQ(restored->startedAt, std::nullopt);
    EXPECT_EQ(restored->createdAt, at("2026-03-01T10:00:00Z").toLocal()) << "shown in local time";
  }
}

TEST(SendAttemptJson, a_row_keeps_the_entries_that_decode_and_a_row_that_is_no_array_gives_none) {
  const auto attempts = decodeOutboxAttempts(R"([
      {"text":"no id","createdAt":"2026-03-01T10:00:00Z"},
      {"id":"","text":"empty id","createdAt":"2026-03-01T10:00:00Z"},
      {"id":"n","text":5,"createdAt":"2026-03-01T10:00:00Z"},
      {"id":"d","text":"bad date","createdAt":"yesterday"},
      {"id":"m","text":"no date"},
      "not an object",
      {"id":"good","text":"kept","createdAt":"2026-03-01T10:00:00Z","status":"queued","tries":1}])");
  ASSERT_TRUE(attempts);
  ASSERT_EQ(attempts->size(), 1u);
  EXPECT_EQ((*attempts)[0].id, "good");
  EXPECT_EQ((*attempts)[0].text, "kept");

  for (const char* row : {"{\"id\":\"x\"}", "[{\"id\":", "", "null"}) {
    EXPECT_EQ(decodeOutboxAttempts(row), std::nullopt) << row;
  }

  auto a = attempt("send-1", SendAttemptStatus::failed, 3);
  a.failure = SendFailureKind::needsBridgeConfirm;
  EXPECT_EQ(decodeOutboxAttempts(encodeOutboxAttempts({a})), (std::vector{a})) << "a failed attempt round-trips";
}

}  // namespace
}  // namespace vessa
