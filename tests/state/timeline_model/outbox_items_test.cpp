/*
 * Checks how prompts waiting in the outbox are shown until the transcript takes over. One function
 * drops attempts that have outstayed their time, another names those the transcript already
 * echoes, and the last two groups turn an attempt into its bubble or its failure menu. Times are
 * passed in or stored on the attempts, so the tests work from a fixed instant and never read a
 * clock.
 */
#include "state/timeline_model/outbox_items.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;

const Instant kNow = Instant::fromMicrosecondsSinceEpoch(1'800'000'000'000'000);

SendAttempt attemptOf(std::string id, std::string text, SendAttemptStatus status, Instant created = kNow) {
  SendAttempt attempt;
  attempt.id = std::move(id);
  attempt.text = std::move(text);
  attempt.createdAt = created;
  attempt.status = status;
  return attempt;
}

std::vector<std::string> idsOf(const std::vector<SendAttempt>& attempts) {
  std::vector<std::string> ids;
  for (const auto& attempt : attempts) ids.push_back(attempt.id);
  return ids;
}

TEST(LiveOutboxAttempts, a_delivered_prompt_never_echoed_leaves_after_ninety_seconds) {
  // Age counts against delivered attempts only: 91 s is past the limit of ninety and 89 s is not,
  // while failed and queued ones stay after 600 s. The survivors keep their outbox order.
  const std::vector<SendAttempt> outbox = {
      attemptOf("old-delivered", "a", SendAttemptStatus::delivered, kNow - 91s),
      attemptOf("fresh-delivered", "b", SendAttemptStatus::delivered, kNow - 89s),
      attemptOf("old-failed", "c", SendAttemptStatus::failed, kNow - 600s),
      attemptOf("queued", "d", SendAttemptStatus::queued, kNow - 600s),
  };
  EXPECT_EQ(idsOf(liveOutboxAttempts(outbox, kNow)),
            (std::vector<std::string>{"fresh-delivered", "old-failed", "queued"}));
  EXPECT_TRUE(liveOutboxAttempts({}, kNow).empty());
}

std::shared_ptr<const UserTextBlock> userBlock(std::string text, std::optional<Instant> at, bool fromPeer = false) {
  // std::move is only a cast here. The text is moved from inside make_shared, after the "u-" id
  // has been built from it, so the id still gets the full text.
  auto block = std::make_shared<UserTextBlock>("u-" + text, at, std::move(text));
  if (fromPeer) block->peerOrigin = PeerMessageOrigin{};
  return block;
}

TEST(EchoedOutboxAttemptIds, the_transcript_echoes_a_sent_prompt_written_at_most_five_seconds_before_it) {
  struct Case {
    const char* name;
    std::vector<SendAttempt> outbox;
    ChatBlocks blocks;
    std::vector<std::string> echoed;
  };
  const auto delivered = attemptOf("d", "Run the tests", SendAttemptStatus::delivered);
  // An attempt counts as echoed when the trimmed texts are equal and the block was written no more
  // than 5 s before the attempt was created: 4 s passes, 6 s does not. A block without a time
  // cannot be placed and echoes nothing. A block is not used up by its first match, so d and d2
  // are both echoed by the one written at the second's creation.
  const std::vector<Case> cases = {
      {"written 4 s before", {delivered}, {userBlock("  Run the tests\n", kNow - 4s)}, {"d"}},
      {"written 6 s before", {delivered}, {userBlock("Run the tests", kNow - 6s)}, {}},
      {"without a time", {delivered}, {userBlock("Run the tests", std::nullopt)}, {}},
      {"sent by another session", {delivered}, {userBlock("Run the tests", kNow, true)}, {}},
      {"another text", {delivered}, {userBlock("Run the test", kNow)}, {}},
      {"a failed one too", {attemptOf("f", "Run the tests", SendAttemptStatus::failed)},
       {userBlock("Run the tests", kNow)}, {"f"}},
      {"not while it is on its way",
       {attemptOf("q", "Run the tests", SendAttemptStatus::queued),
        attemptOf("s", "Run the tests", SendAttemptStatus::sending)},
       {userBlock("Run the tests", kNow)},
       {}},
      {"a blank prompt never", {attemptOf("b", " ", SendAttemptStatus::delivered)}, {userBlock(" ", kNow)}, {}},
      {"one block echoes the same prompt sent twice",
       {delivered, attemptOf("d2", "Run the tests", SendAttemptStatus::delivered, kNow + 1s)},
       {userBlock("Run the tests", kNow + 1s)},
       {"d", "d2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(echoedOutboxAttemptIds(c.outbox, c.blocks), c.echoed);
  }
}

TEST(OutboxBubbleFace, each_status_shows_its_own_bubble) {
  auto sending = attemptOf("s", "go", SendAttemptStatus::sending);
  sending.startedAt = kNow;
  auto failed = attemptOf("f", "go", SendAttemptStatus::failed);
  failed.failure = SendFailureKind::agentBusy;
  const std::optional<std::string> connecting = "Connecting to AI…";
  struct Case {
    const char* name;
    SendAttempt attempt;
    std::optional<std::string> pendingLabel;
    OutboxBubbleFace face;
  };
  // The faces are filled by position, so a new or reordered field shifts these values. The third
  // value is the start time, set for the sending attempt, and the fourth marks pending at once,
  // set for delivered ones. Only delivered attempts take the label passed in; the others read
  // "Sending".
  const std::vector<Case> cases = {
      {"queued: a plain bubble", attemptOf("q", "go", SendAttemptStatus::queued), std::nullopt,
       {"outbox-q", "go", std::nullopt, false, "Sending", false, std::nullopt}},
      {"sending: pending only after a while", sending, std::nullopt,
       {"outbox-s", "go", kNow, false, "Sending", false, std::nullopt}},
      {"delivered: pending with the bubble's own label", attemptOf("d", "go", SendAttemptStatus::delivered),
       std::nullopt, {"outbox-d", "go", std::nullopt, true, std::nullopt, false, std::nullopt}},
      {"delivered before a transcript", attemptOf("d", "go", SendAttemptStatus::delivered), connecting,
       {"outbox-d", "go", std::nullopt, true, connecting, false, std::nullopt}},
      {"failed: the badge with its reason", failed, std::nullopt,
       {"outbox-f", "go", std::nullopt, false, "Sending", true, "The agent was busy and didn't take it."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outboxBubbleFace(c.attempt, c.pendingLabel, *test::english), c.face);
  }
}

TEST(SendFailureMenu, offers_delete_copy_and_resend_under_the_reason) {
  // No failure kind is set on this attempt, and the description then gives the
  // unreachable-computer text.
  const auto menu = sendFailureMenu(attemptOf("f", "go", SendAttemptStatus::failed), *test::english);
  EXPECT_EQ(menu.title, "Not sent");
  EXPECT_EQ(menu.description, "Couldn't reach this computer.");
  ASSERT_EQ(menu.actions.size(), 3u);
  EXPECT_EQ(menu.actions[0].label, "Delete");
  EXPECT_EQ(menu.actions[1].label, "Copy text");
  EXPECT_EQ(menu.actions[2].label, "Resend");
  for (const auto& action : menu.actions) {
    // Each action must survive the trip to its menu value and back, since two actions sharing a
    // value would be confused on return.
    EXPECT_EQ(sendFailureActionByValue(sendFailureActionValue(action.action)), action.action);
  }
}

}  // namespace
}  // namespace vessa
