#include "state/host_access_pending_pane/host_access_refresh.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/backend_client/supabase_runtime.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/sync/downlink_sync.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

// The app's real downlink engine over a backend that never becomes ready:
// signed out a pass ends at once, signed in it waits for the server time
// until the round limit.
class HostAccessRefreshTest : public test::LoopTest {
 protected:
  void SetUp() override {
    std::vector<ProviderOverride> overrides;
    overrides.push_back(backendClientProvider.overrideWithValue(std::make_shared<SupabaseRuntime>(nullptr, nullptr)));
    overrides.push_back(test::pathsInsideOverride(directory_));
    overrides.push_back(test::databaseInsideOverride(directory_));
    overrides.push_back(authUserProvider.overrideWith([users = users_](Ref) { return users.stream(); }));
    container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    sync_ = container_->read(downlinkSyncProvider);
    refresh_ = std::make_unique<HostAccessRefresh>(*container_, [this] { ++changes_; });
  }
  void TearDown() override {
    refresh_.reset();
    sync_.reset();
    container_.reset();
    runUntilIdle();
  }

  test::TempDir directory_;
  StreamController<std::optional<AuthUser>> users_ = StreamController<std::optional<AuthUser>>::broadcast();
  std::unique_ptr<ProviderContainer> container_;
  std::shared_ptr<DownlinkSync> sync_;
  std::unique_ptr<HostAccessRefresh> refresh_;
  int changes_ = 0;
};

// Whether the pass it asks for ends at once or never.
struct PassCase {
  const char* name;
  bool passHangs;
};
void PrintTo(const PassCase& pass, std::ostream* out) { *out << pass.name; }

class HostAccessRefreshPassTest : public HostAccessRefreshTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(HostAccessRefreshPassTest, refresh_stays_refused_for_two_seconds_whatever_the_pass_does) {
  const bool passHangs = GetParam().passHangs;
  if (passHangs) {
    // A stage makes the round wait for the server time before it runs.
    sync_->registerStage("held", [](DownlinkRound) -> Task<void> { co_return; });
    sync_->useProfile("user-1");
  }
  const MonoTime pressed = now();
  refresh_->press();
  runUntilIdle();
  EXPECT_TRUE(refresh_->refreshing());
  // A manual pass starts at once; a hint would still be waiting out its 2 s.
  EXPECT_EQ(sync_->isRunning(), passHangs);

  advance(seconds(1));
  refresh_->press();  // refused: the hold is not restarted
  EXPECT_TRUE(refresh_->refreshing());
  advance(milliseconds(999));
  EXPECT_TRUE(refresh_->refreshing());
  advance(milliseconds(1));
  EXPECT_FALSE(refresh_->refreshing());
  EXPECT_EQ(now() - pressed, seconds(2));
  EXPECT_EQ(sync_->isRunning(), passHangs);
  EXPECT_EQ(changes_, 2) << "one change on, one off";

  refresh_->press();
  EXPECT_TRUE(refresh_->refreshing()) << "pressable again";
}

INSTANTIATE_TEST_SUITE_P(Passes, HostAccessRefreshPassTest,
                         ::testing::Values(PassCase{"ends_at_once", false}, PassCase{"never_ends", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostAccessRefreshTest, a_refresh_destroyed_while_held_never_calls_back) {
  refresh_->press();
  ASSERT_EQ(changes_, 1);
  refresh_.reset();
  advance(seconds(3));
  EXPECT_EQ(changes_, 1);
}

}  // namespace
}  // namespace vessa
