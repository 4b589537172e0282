/*
 * Polls a scripted host pane on the virtual clock and follows what is read from it into three
 * places: the queue of menus, the suppression of answered prompts and the live status. A test sets
 * the pane's text, moves on by one poll interval, and looks at the lists that were emitted.
 * Watching the queue is what starts the reads, and closing the watch ends them. The host has to be
 * connected before the link's answers can be scripted, which SetUp takes care of.
 */
#include "state/observation/agent_prompt_queue.h"

#include <gtest/gtest.h>

#include "core/text/base64.h"
#include "domain/observation/agent_live_status.h"
#include "domain/session_list/answered_prompt_suppression.h"
#include "state/app_core/app_visibility.h"
#include "state/connection/connection_manager.h"
#include "state/observation/agent_live_status.h"
#include "state/observation/answered_prompt_suppression_provider.h"

#include "../connection/connection_fixture.h"

namespace vessa {
namespace {

const AgentLiveKey kKey{.sessionKey = {.agent = AgentKind::claude, .hostId = "host-1", .sessionId = "s-1"},
                        .terminalSessionId = "rt-1"};

const std::string kHint = "Enter to select · ↑/↓ to navigate · Esc to cancel\n";
const std::string kWorking = "✻ Pondering… (1m 12s · ↑ 3.2k tokens · esc to interrupt)\n\n> \n";

// Cursor 0 marks "Yes" and 1 marks "No", so two panes can show the same question with only the
// selection moved.
std::string menuPane(int cursor) {
  return std::string("Do you want to proceed?\n") + (cursor == 0 ? "❯" : " ") + " 1. Yes\n" +
         (cursor == 1 ? "❯" : " ") + " 2. No\n\n" + kHint;
}

// The script a command hands to sh, which carries it as its last word.
std::string scriptOf(const std::string& command) {
  // Takes what follows the last space; without a space rfind gives npos, and adding 1 wraps to 0,
  // so the whole command is taken. Text that does not decode gives an empty script, which matches
  // no marker.
  const auto decoded = base64Decode(command.substr(command.rfind(' ') + 1));
  return decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
}

// A host whose agent pane the test sets, read over a scripted link on the
// virtual clock.
class AgentPromptQueueTest : public test::ConnectionFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {appVisibleProvider.overrideWithValue(visible_),
            hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>())};
  }
  void SetUp() override {
    ConnectionFixture::SetUp();
    users_.add(std::nullopt);
    saveHost(manualHost("host-1", "192.168.1.20"), "secret");
    auto host = connection("host-1");
    ASSERT_TRUE(reaches(host, ConnPhase::connected));
    // The link of the connection just made is the newest one, so this must come after the wait for
    // connected.
    link_ = ssh_->links.back();
    link_->answer = [this](const std::string& command) -> std::string {
      // Only scripts that ask for the live pane count as reads. Other commands sent over the link
      // get an empty answer and leave reads_ alone.
      if (scriptOf(command).find(kLiveCompactionMarker) == std::string::npos) return "";
      // Counted before the failure is thrown, so a failed read is a read here too.
      ++reads_;
      if (failReads_) throw SshChannelError("channel closed");
      // The sections follow in fixed order: the pane, an empty compaction marker, the host's
      // clock, and the prompt files marker with nothing after it.
      return pane_ + "\n__VESSA_COMPACTION__\n\n__VESSA_COMPACTION_CLOCK__\n1800000000\n" +
             std::string(kLivePromptFilesMarker) + "\n";
    };
  }
  void TearDown() override {
    watch_.close();
    ConnectionFixture::TearDown();
  }

  void watch() {
    watch_ = container_->listen(
        agentPromptQueueProvider(kKey),
        [this](const auto&, const AsyncValue<std::vector<AgentPromptMenu>>& next) {
          // Compares the list objects, not their contents: a state that carries the same list
          // again is skipped, while a newly built list is recorded even if it equals the last one.
          if (next.hasValue() && next.sharedValue() != last_) seen_.push_back(*next.sharedValue());
          last_ = next.sharedValue();
        },
        true);
    runUntilIdle();
  }
  // One poll interval, and the read it starts.
  void nextCycle() {
    advance(kAgentLiveStatusPollInterval);
    runUntilIdle();
  }
  // Entries are kept by session, not by terminal, so the lookup uses the session part of the key.
  std::optional<AnsweredPromptSuppression> suppression() {
    const auto entries = container_->read(answeredPromptSuppressionProvider);
    const auto found = entries->find(kKey.sessionKey);
    if (found == entries->end()) return std::nullopt;
    return found->second;
  }
  std::shared_ptr<AgentLiveStatusNotifier> status() { return container_->read(agentLiveStatusProvider.notifier()); }

  std::shared_ptr<ValueNotifier<bool>> visible_ = std::make_shared<ValueNotifier<bool>>(true);
  std::shared_ptr<test::TestLink> link_;
  std::string pane_ = "$ \n";
  bool failReads_ = false;
  int reads_ = 0;
  ProviderSubscription watch_;
  std::vector<std::vector<AgentPromptMenu>> seen_;
  std::shared_ptr<const std::vector<AgentPromptMenu>> last_;
};

TEST_F(AgentPromptQueueTest, a_menu_is_emitted_once_per_change_and_an_answered_one_stays_suppressed) {
  watch();
  ASSERT_EQ(reads_, 1);
  EXPECT_TRUE(seen_.empty()) << "no menu yet, and an empty list is never the first emission";

  pane_ = menuPane(0);
  nextCycle();
  ASSERT_EQ(seen_.size(), 1u);
  ASSERT_EQ(seen_[0].size(), 1u);
  const AgentPromptMenu first = seen_[0][0];
  nextCycle();
  EXPECT_EQ(seen_.size(), 1u);

  // Only the selection moves, which is a change worth emitting, though not a new question as the
  // fingerprint below shows.
  pane_ = menuPane(1);
  nextCycle();
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1][0].selectedIndex(), 1u);

  pane_ = "$ \n";
  nextCycle();
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_TRUE(seen_[2].empty());
  ASSERT_TRUE(suppression());
  // The menu last shown had the cursor on "No", yet the first menu's fingerprint is expected, so
  // moving the cursor does not make another prompt of it.
  EXPECT_EQ(suppression()->fingerprint, agentPromptFingerprint(first));
  EXPECT_TRUE(suppression()->answeredAt.isUtc());

  // Still no menu: the host shows the answer taken.
  nextCycle();
  EXPECT_FALSE(suppression());

  pane_ = menuPane(0);
  nextCycle();
  pane_ = "$ \n";
  nextCycle();
  ASSERT_TRUE(suppression());
  // The same menu comes back: it is shown again and stays suppressed.
  pane_ = menuPane(0);
  nextCycle();
  // Three lists from before, then the menu, the empty list and the menu again. The second cycle
  // without a menu added none.
  ASSERT_EQ(seen_.size(), 6u);
  EXPECT_EQ(seen_[5].size(), 1u);
  EXPECT_TRUE(suppression());
}

TEST_F(AgentPromptQueueTest, a_failed_read_empties_the_shown_menus_and_polling_goes_on) {
  // A status line above the menu gives the read both a running turn and a prompt, so the failure
  // can be seen to clear each.
  pane_ = kWorking + menuPane(0);
  watch();
  ASSERT_EQ(seen_.size(), 1u);
  const auto observedAt = status()->lastObservedAt(kKey);
  ASSERT_TRUE(observedAt);
  ASSERT_TRUE(container_->read(agentLiveStatusProvider)->at(kKey).turn);

  failReads_ = true;
  nextCycle();
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_TRUE(seen_[1].empty());
  // The entry itself stays, with its turn taken out; at() relies on the key still being there.
  EXPECT_FALSE(container_->read(agentLiveStatusProvider)->at(kKey).turn);
  EXPECT_EQ(status()->lastObservedAt(kKey), observedAt) << "a failed read is no read";

  failReads_ = false;
  nextCycle();
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_EQ(seen_[2].size(), 1u);
}

TEST_F(AgentPromptQueueTest, a_hidden_application_reads_nothing_until_it_shows_again) {
  watch();
  ASSERT_EQ(reads_, 1);
  visible_->setValue(false);
  // Five intervals would have brought five reads had the polling gone on while hidden.
  for (int i = 0; i < 5; ++i) nextCycle();
  EXPECT_EQ(reads_, 1);

  visible_->setValue(true);
  // No time passes here, so the read comes from the application being shown and not from the next
  // interval.
  runUntilIdle();
  EXPECT_EQ(reads_, 2) << "showing the application starts the waiting cycle at once";
}

TEST_F(AgentPromptQueueTest, the_watch_ending_stops_the_reads_and_forgets_the_live_status) {
  pane_ = kWorking;
  watch();
  nextCycle();
  ASSERT_TRUE(container_->read(agentLiveStatusProvider)->contains(kKey));
  ASSERT_TRUE(container_->read(agentContextPressureProvider)->contains(kKey));

  watch_.close();
  runUntilIdle();
  // Taken after the close has been worked through, so a read already under way does not count
  // against the check.
  const int reads = reads_;
  for (int i = 0; i < 3; ++i) nextCycle();
  EXPECT_EQ(reads_, reads);
  EXPECT_FALSE(container_->read(agentLiveStatusProvider)->contains(kKey));
  EXPECT_TRUE(container_->read(agentContextPressureProvider)->contains(kKey)) << "the pressure stays";
}

TEST_F(AgentPromptQueueTest, the_first_menu_is_loading_until_the_queue_gave_a_list) {
  // Listening to the single prompt is enough to start the polling; the queue is not watched
  // directly here.
  auto first = container_->listen(agentPromptProvider(kKey), [](const auto&, const auto&) {});
  runUntilIdle();
  ASSERT_EQ(reads_, 1);
  EXPECT_TRUE(container_->read(agentPromptProvider(kKey))->isLoading()) << "a pane without a menu emits nothing";
  pane_ = menuPane(1);
  nextCycle();
  const auto menu = container_->read(agentPromptProvider(kKey));
  ASSERT_TRUE(menu->hasValue());
  // Two layers: the state has a value, and that value is itself optional, so a menu must be inside
  // it.
  ASSERT_TRUE(*menu->valueOrNull());
  EXPECT_EQ((*menu->valueOrNull())->selectedIndex(), 1u);
}

}  // namespace
}  // namespace vessa
