/*
 * Puts one outbox prompt on screen and checks the row that tells what it is waiting for and the
 * actions behind its failure badge. show() gives the same attempt to the real outbox and to the
 * item, so the effect of an action can be read back from the outbox by key. The row's timing
 * follows the clock that advance() moves, while pumpUntil() gives GTK real time to lay out and map
 * widgets.
 */
#include "ui/timeline/outbox_item.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "database/app_database.h"
#include "state/agent_control/send_outbox.h"
#include "state/app_core/core_providers.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/chat_bubbles/user_bubble.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "../kit/overlays/overlay_panel_lookup.h"
#include "ui/timeline/timeline_banners.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;

AppTheme lightTheme() { return AppTheme::light(0xFF4682B4); }

// One outbox prompt in a window under the window's overlay stack, over an
// outbox on a real database file.
class OutboxItemTest : public test::GtkTest {
 protected:
  void SetUp() override {
    test::GtkTest::SetUp();
    if (IsSkipped()) return;
    container_.emplace(
        std::vector<ProviderOverride>{test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_)});
    await(container_->read(databaseProvider)->ready());
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), lightTheme, "OK");
    column_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    overlay_->add(*column_);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(420, 300);
    window_->add(*overlay_);
  }
  // Also runs after a skipped SetUp, hence the check on the overlay. Open panels are closed first,
  // then the window goes before the overlay it contains, and the container that both rely on goes
  // last.
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    window_.reset();
    overlay_.reset();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // Times come from the test's clock, and a sending attempt starts at the moment it is created.
  // After advance(699ms) it is therefore exactly 699 ms old.
  SendAttempt attemptOf(SendAttemptStatus status) {
    SendAttempt attempt;
    attempt.id = "send-1";
    attempt.text = "Run the parser tests";
    attempt.createdAt = EventLoop::current().clock().now();
    attempt.status = status;
    if (status == SendAttemptStatus::sending) attempt.startedAt = attempt.createdAt;
    return attempt;
  }
  ui::OutboxItem& show(SendAttempt attempt) {
    // Written before the item is built, so both hold the same attempt. The list is written whole,
    // which gives each round of a loop a single attempt again.
    outbox().write(key_, std::make_shared<const std::vector<SendAttempt>>(std::vector<SendAttempt>{attempt}));
    auto* item = Gtk::make_managed<ui::OutboxItem>(*container_, key_, "local", std::move(attempt), std::nullopt,
                                                   lightTheme, L10nContext());
    column_->pack_start(*item, Gtk::PACK_SHRINK);
    window_->show_all();
    // GTK gives a widget a height of 1 until its first layout, so more than 1 means it has been
    // laid out.
    EXPECT_TRUE(pumpUntil([&] { return item->get_allocated_height() > 1; }));
    return *item;
  }
  // A label that is missing and one that is not mapped both count as no row, so tests see what a
  // user would see.
  static std::optional<std::string> pendingRow(ui::OutboxItem& item) {
    auto* label = item.bubble().pendingLabel();
    if (!label || !label->get_mapped()) return std::nullopt;
    return label->get_text();
  }
  SendOutboxNotifier& outbox() { return *container_->read(sendOutboxProvider.notifier()); }
  ui::AppActionButton* action(const std::string& label) { return test::overlayAction(*overlay_, label); }

  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Box* column_ = nullptr;
  const AgentSessionKey key_{AgentKind::claude, "local", std::nullopt, "s1"};
};

TEST_F(OutboxItemTest, a_send_delivered_within_700_ms_never_shows_the_sending_row) {
  auto& item = show(attemptOf(SendAttemptStatus::sending));
  EXPECT_EQ(pendingRow(item), std::nullopt);
  advance(600ms);
  // Real time for GTK to map a row that came up too early; without it the check below could pass
  // before the row appeared.
  pumpUntil([] { return false; }, 50ms);
  EXPECT_EQ(pendingRow(item), std::nullopt);
  auto delivered = item.attempt().copyWith(SendAttemptStatus::delivered, {.deliveredAt = EventLoop::current().clock().now()});
  item.setAttempt(delivered);
  // Brings the total to 1100 ms, well past the 700 ms mark, yet the row must speak of the
  // delivered state and not of sending.
  advance(500ms);
  ASSERT_TRUE(pumpUntil([&] { return pendingRow(item).has_value(); }));
  EXPECT_EQ(pendingRow(item), "Queuing") << "delivered, it waits for the transcript";
}

TEST_F(OutboxItemTest, a_send_that_takes_longer_shows_sending_from_700_ms) {
  auto& item = show(attemptOf(SendAttemptStatus::sending));
  advance(699ms);
  pumpUntil([] { return false; }, 50ms);
  EXPECT_EQ(pendingRow(item), std::nullopt);
  advance(1ms);
  ASSERT_TRUE(pumpUntil([&] { return pendingRow(item).has_value(); }));
  EXPECT_EQ(pendingRow(item), "Sending");
}

TEST_F(OutboxItemTest, a_failed_prompt_is_deleted_or_sent_again_from_its_badge) {
  struct Case {
    const char* action;
    bool kept;
  };
  const std::vector<Case> cases = {{"Delete", false}, {"Resend", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    auto failed = attemptOf(SendAttemptStatus::failed);
    failed.failure = SendFailureKind::notAgentTui;
    auto& item = show(failed);
    ASSERT_NE(item.bubble().failureBadge(), nullptr);
    item.bubble().failureBadge()->tap();
    // One route means that the badge's panel is open; its buttons can be looked up only then.
    ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1 && action(c.action) != nullptr; }));
    EXPECT_NE(action("Copy text"), nullptr);
    action(c.action)->clicked();
    ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 0; }));
    // Lets the chosen action finish its work on the outbox before the list is read.
    runUntilIdle();
    const auto left = outbox().attemptsFor(key_);
    // Delete leaves the list empty, while Resend keeps the one attempt and changes its status.
    ASSERT_EQ(left->size(), c.kept ? 1u : 0u);
    // Queued again; it waits there for the composer's context.
    if (c.kept) EXPECT_EQ(left->front().status, SendAttemptStatus::queued);
    // Takes this round's item out of the column, so the next round shows its own item alone. The
    // reference must not be used after this.
    column_->remove(item);
  }
}

}  // namespace
}  // namespace vessa
