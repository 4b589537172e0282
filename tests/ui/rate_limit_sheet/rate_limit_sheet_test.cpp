/*
 * Shows the usage sheet for host "box" over a scripted read and checks which of its states
 * appears: loading, retry or sections. A test fills the queue of answers, opens the sheet, waits
 * until the content reports the expected kind, and then looks up widgets by name. Leaving the
 * queue empty holds the read open, which is how the loading state and the cached record are
 * reached. The provider container has to exist before the sheet window and outlive it, since the
 * window is built on it.
 */
#include "ui/rate_limit_sheet/rate_limit_sheet.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <stdexcept>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "ui/gtk_test.h"
#include "ui/kit/responsive_usage_grid.h"
#include "ui/rate_limit_sheet/usage_progress_row.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

// A fixed seed colour and font family keep the painted skeleton comparable with its stored image.
AppTheme lightTheme() {
  auto theme = AppTheme::light(0xFF4682B4);
  theme.fontFamily = "DejaVu Sans";
  return theme;
}

using test::descendants;

Gtk::Widget* named(Gtk::Widget* root, const std::string& name) { return test::namedWidget(root, name); }

std::vector<std::string> labelTexts(Gtk::Widget* root) {
  std::vector<std::string> texts;
  for (auto* label : descendants<Gtk::Label>(root)) texts.push_back(label->get_text());
  return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The usage read of host "box" answers from `answers_` in turn; an empty
// queue keeps it loading until `release_` completes.
class RateLimitSheetTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base class returns from the base `SetUp` alone, so it has to be checked here
    // before a window is built.
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
    container_.emplace(std::vector<ProviderOverride>{
        rateLimitsProvider.overrideWith([this](Ref, const std::string&) -> Task<HostUsageLimits> {
          ++reads_;
          if (answers_.empty()) co_return co_await release_.future();
          // The answer is copied out before the erase, which would leave a reference to the front
          // element dangling. An empty optional in the queue stands for a failed read and becomes
          // an exception.
          auto answer = answers_.front();
          answers_.erase(answers_.begin());
          if (!answer) throw std::runtime_error("Host not connected");
          co_return *answer;
        }),
    });
    sheets_.emplace(*container_, lightTheme, 600, 700);
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
  }
  // The order matters: completing `release_` lets a read that still waits on it finish while the
  // container is alive, and the window goes before the container it uses. `tryComplete` is used
  // because a test may have completed it already. After a skipped `SetUp` there is no window,
  // hence the check.
  void TearDown() override {
    if (sheets_) sheets_->overlay().closeAll();
    release_.tryComplete(HostUsageLimits{});
    runUntilIdle();
    sheets_.reset();
    container_.reset();
    GtkTest::TearDown();
  }

  // The sheet's task is spawned rather than awaited, so the test can go on and inspect the panel.
  // Returns null if no panel shows up, which callers must assert on.
  Gtk::Widget* open() {
    spawn(ui::showRateLimitSheet(sheets_->context(), "box"), "usage sheet under test");
    if (sheets_->shownPanel([&](auto done) { return pumpUntil(done); }) == nullptr) return nullptr;
    return sheets_->overlay().panelWithCaptureKey("rate-limit-sheet");
  }
  ui::RateLimitContent* content(Gtk::Widget* panel) { return descendants<ui::RateLimitContent>(panel).at(0); }
  // Looks up the content again on each turn of the wait and first checks that it shows something
  // at all, as `shown()` can be empty.
  bool shows(Gtk::Widget* panel, UsageContentKind kind) {
    return pumpUntil([&] { return content(panel)->shown() && content(panel)->shown()->kind == kind; });
  }

  // Times are set relative to the event loop's clock, so the labels come out the same whenever the
  // test runs. Between them the three agents cover filled windows, a hit limit without windows,
  // and an error text.
  static HostUsageLimits signedIn() {
    const Instant now = EventLoop::current().clock().now().toUtc();
    HostUsageLimits limits;
    AgentRateLimitSnapshot claude;
    claude.weekly = RateLimitWindow{30, std::nullopt, std::nullopt, std::nullopt};
    claude.session = RateLimitWindow{70, now + minutes(150), hours(5), std::nullopt};
    claude.scopedWeekly = {RateLimitWindow{130, now + minutes(90), hours(24 * 7), "Opus"}};
    limits.claude = claude;
    AgentRateLimitSnapshot codex;
    // 90 minutes ago is shown in whole hours, as "(as of 1h ago)".
    codex.observedAt = now - minutes(90);
    codex.limitHitAt = now - minutes(80);
    limits.codex = codex;
    limits.zaiError = "Z.ai API key not found on host";
    return limits;
  }

  std::vector<std::optional<HostUsageLimits>> answers_;
  Completer<HostUsageLimits> release_;
  int reads_ = 0;
  std::optional<ProviderContainer> container_;
  std::optional<test::SheetWindow> sheets_;
};

TEST_F(RateLimitSheetTest, the_host_s_windows_show_in_three_sections_with_reset_labels_and_a_hit_limit) {
  answers_ = {signedIn()};
  auto* panel = open();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(shows(panel, UsageContentKind::sections));
  const auto texts = labelTexts(panel);
  EXPECT_TRUE(contains(texts, "Usage & plan")) << "the sheet's title";
  for (const char* title : {"Claude", "Codex", "Z.ai"}) EXPECT_TRUE(contains(texts, title)) << title;
  EXPECT_TRUE(contains(texts, "(as of 1h ago)"));
  EXPECT_TRUE(contains(texts, "Z.ai API key not found on host"));
  EXPECT_FALSE(contains(texts, "No recent Codex activity on this host")) << "the hit limit stands alone";
  auto* reached = dynamic_cast<Gtk::Label*>(named(panel, "Codex-limit-reached"));
  ASSERT_NE(reached, nullptr);
  EXPECT_EQ(reached->get_text(), "Usage limit reached");

  // The expected texts follow from `signedIn`: a reset 150 minutes ahead reads "2h 30m", one 90
  // minutes ahead reads "1h 30m", and a window without a reset time has no trailing text. The
  // five-hour length gives "5-hour".
  const std::tuple<std::string, std::string, std::optional<std::string>> rows[] = {
      {"Claude-weekly", "Weekly", std::nullopt},
      {"Claude-session", "5-hour", "resets in 2h 30m"},
      {"Claude-scoped-0", "Weekly · Opus", "resets in 1h 30m"},
  };
  for (const auto& [identity, label, trailing] : rows) {
    auto* row = dynamic_cast<ui::UsageProgressRow*>(named(panel, identity));
    ASSERT_NE(row, nullptr) << identity;
    EXPECT_EQ(row->data().label, label);
    EXPECT_EQ(row->data().trailing, trailing) << identity;
    // A real height shows that the row was laid out and not merely created.
    EXPECT_GT(row->get_allocated_height(), 10) << identity;
  }
  auto* grid = descendants<ui::ResponsiveUsageGrid>(panel).at(0);
  EXPECT_EQ(grid->columns(), 2) << "the sheet is wider than 520";
  EXPECT_EQ(reads_, 1);

  // This test runs no engine, so there is no clipboard to copy to.
  static_cast<Gtk::Button*>(named(sheets_->overlay().topPanel(), "rate-limit-copy-screenshot"))->clicked();
  // The failure is reported through the snack bar slot some time after the press, so the message
  // has to be waited for.
  ASSERT_TRUE(pumpUntil([&] { return sheets_->slot().current() != nullptr; }));
  EXPECT_EQ(sheets_->slot().current()->message, "Couldn't copy screenshot. Try again.");
}

TEST_F(RateLimitSheetTest, a_failed_read_offers_retry_over_the_cached_record_and_retry_reads_again) {
  // The cache is filled before the sheet opens, so the retry view has to win over a record that is
  // really there.
  container_->read(rateLimitsCacheProvider)->put("box", signedIn());
  // Taken in order: the empty entry fails the first read, and the second answers the retry, which
  // makes `reads_` 2.
  answers_ = {std::nullopt, signedIn()};
  auto* panel = open();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(shows(panel, UsageContentKind::retry));
  auto* row = named(panel, "ai-limits-retry");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(contains(labelTexts(row), "Couldn't reach the host. Check the connection and try again."));
  EXPECT_EQ(named(panel, "Claude-session"), nullptr) << "not the cached numbers";

  static_cast<Gtk::Button*>(named(panel, "ai-limits-retry-button"))->clicked();
  ASSERT_TRUE(shows(panel, UsageContentKind::sections));
  EXPECT_EQ(reads_, 2);
  EXPECT_NE(named(panel, "Claude-session"), nullptr);
}

TEST_F(RateLimitSheetTest, a_first_read_shows_the_cached_record_or_else_the_placeholder) {
  // Neither an answer nor a cached record exists yet, so the read waits on `release_` and the
  // placeholder is the one thing to show.
  auto* panel = open();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(shows(panel, UsageContentKind::loading));
  auto* loading = named(panel, "ai-limits-loading");
  ASSERT_NE(loading, nullptr);
  // 3 groups × (1 title + 2 rows × 3 bars) = 21.
  EXPECT_EQ(descendants<ui::SkeletonBar>(loading).size(), 21u) << "three groups of a title and two rows of three bars";
  EXPECT_TRUE(test::matchesGolden(VESSA_TESTS_DIR + "/ui/rate_limit_sheet/goldens/usage_skeleton.png",
                                  loading->get_allocated_width(), loading->get_allocated_height(),
                                  [&](cairo_t* cr) { gtk_widget_draw(GTK_WIDGET(loading->gobj()), cr); }, 8));
  release_.complete(signedIn());
  ASSERT_TRUE(shows(panel, UsageContentKind::sections));
  sheets_->overlay().closeAll();
  runUntilIdle();

  // Open again while a new read runs: the last numbers show at once.
  container_->read(rateLimitsCacheProvider)->put("box", signedIn());
  // Drops the finished result, so that opening the sheet needs a new read.
  container_->invalidate(rateLimitsProvider("box"));
  // The old completer is already complete and would answer at once. With a fresh one the new read
  // stays open, so the sections seen below can come from the cache alone. `TearDown` completes it.
  release_ = Completer<HostUsageLimits>();
  panel = open();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(shows(panel, UsageContentKind::sections));
  EXPECT_NE(named(panel, "Claude-weekly"), nullptr);
}

}  // namespace
}  // namespace vessa
